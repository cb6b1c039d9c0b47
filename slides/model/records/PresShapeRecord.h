// The shape record the slide models fill for each shape of a slide, and the callbacks through which they
// have it drawn (ISlide::DrawBackground, DrawShapes). The model clears the record and fills it; the callbacks
// read it and may change its anchor (group mapping, flips, background size). Anchors are in master units
// (576 per inch); line widths, borders and insets in EMU.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class ICanvas;
class IQelFontManager;

namespace vistrel {

class ISlide;

// Shape flags.
constexpr uint32_t kShapeGroup = 0x1;
constexpr uint32_t kShapeFlipH = 0x40;
constexpr uint32_t kShapeFlipV = 0x80;
constexpr uint32_t kShapeBackground = 0x400;
constexpr uint32_t kShapeTableCell = 0x10000000;
constexpr uint32_t kShapeXmlTextBody = 0x20000000;

// Presence flags.
constexpr uint32_t kShapeHasHeader = 0x1;
constexpr uint32_t kShapeHasAnchor = 0x2;
constexpr uint32_t kShapeHasChildRect = 0x10;
constexpr uint32_t kShapeHasPlaceholder = 0x20;
constexpr uint32_t kShapeHasOutlineTextRef = 0x40;
constexpr uint32_t kShapeHasTextType = 0x80;
constexpr uint32_t kShapeHasEmbeddedObject = 0x100;
constexpr uint32_t kShapeHasOwnText = 0x200;
constexpr uint32_t kShapeHasSpecialTextInfo = 0x400;
constexpr uint32_t kShapeHasPropertyTable = 0x800;

// Property entry flags.
constexpr uint32_t kShapePropertySet = 0x1;
constexpr uint32_t kShapePropertyExtraData = 0x2;
constexpr uint32_t kShapePropertyPictureNumber = 0x4;
constexpr uint32_t kShapePropertyDefault = 0x8;
// A fill colour or picture drawn partly see-through (an Open XML alpha): the entry's flags carry its
// opacity, 0-255 with 255 opaque, in bits 8-15. The binary decks never set it.
constexpr uint32_t kShapePropertyOpacity = 0x10;

// The property entries, in the record's order (Office Drawing property numbers in the comments).
enum PresShapeProperty : uint32_t {
    kPropPib = 0,               // 0x104, picture number
    kPropPibName,               // 0x105
    kPropPibFlags,              // 0x106
    kPropPictureTransparent,    // 0x107
    kPropFillType,              // 0x180
    kPropFillColor,             // 0x181, default 0xFFFFFF
    kPropFillBackColor,         // 0x183
    kPropFillBlip,              // 0x186, picture number
    kPropFillAngle,             // 0x18B
    kPropFillFocus,             // 0x18C
    kPropFillToRight,           // 0x18F
    kPropFillToBottom,          // 0x190
    kPropFill1BB,               // 0x1BB
    kPropFillBooleans,          // 0x1BF, default 0x1C
    kPropLineColor,             // 0x1C0
    kPropLineBackColor,         // 0x1C2
    kPropLineWidth,             // 0x1CB
    kPropLineDashing,           // 0x1CE
    kPropLineStartArrowhead,    // 0x1D0
    kPropLineEndArrowhead,      // 0x1D1
    kPropLineStartArrowWidth,   // 0x1D2
    kPropLineStartArrowLength,  // 0x1D3
    kPropLineEndArrowWidth,     // 0x1D4
    kPropLineEndArrowLength,    // 0x1D5
    kPropLineJoinStyle,         // 0x1D6
    kPropLineEndCapStyle,       // 0x1D7
    kPropLine1FC,               // 0x1FC
    kPropLineBooleans,          // 0x1FF, default 0x1E
    kPropShadowColor,           // 0x201
    kPropHspMaster,             // 0x301
    kPropShapeBooleans,         // 0x33F, default 0
    kPropDxTextLeft,            // 0x81
    kPropDyTextTop,             // 0x82
    kPropDxTextRight,           // 0x83
    kPropDyTextBottom,          // 0x84
    kPropAnchorText,            // 0x87
    kPropWrapText,              // 0x85
    kPropCropFromTop,           // 0x100
    kPropCropFromBottom,        // 0x101
    kPropCropFromLeft,          // 0x102
    kPropCropFromRight,         // 0x103
    kPropRightCellBorder,       // flags, width in EMU, colour
    kPropLeftCellBorder,
    kPropTopCellBorder,
    kPropBottomCellBorder,
    kShapePropertyCount         // 45
};

struct PresShapePropertyEntry {
    uint32_t flags;
    uint32_t value;
    uint32_t mask; // the valid bits
};

inline void PresSetOpacity(PresShapePropertyEntry* entry, uint32_t opacity) {
    entry->flags = (entry->flags & ~(kShapePropertyOpacity | 0xFF00u)) |
                   (opacity < 255 ? kShapePropertyOpacity | ((opacity & 0xFFu) << 8) : 0u);
}
inline uint32_t PresOpacity(const PresShapePropertyEntry& entry) {
    return (entry.flags & kShapePropertyOpacity) ? (entry.flags >> 8) & 0xFFu : 255u;
}

// Text turned a quarter (an Open XML table cell's a:tcPr vert): the kPropAnchorText entry's flags carry the
// turn in bits 16-17, in quarters clockwise. The binary decks never set it.
enum PresTextTurn : uint32_t {
    kTextTurnNone = 0,
    kTextTurnDown = 1, // a quarter clockwise: the lines read top to bottom, the first at the right
    kTextTurnUp = 3,   // three quarters: the lines read bottom to top, the first at the left
};
inline void PresSetTextTurn(PresShapePropertyEntry* entry, PresTextTurn turn) {
    entry->flags = (entry->flags & ~0x30000u) | ((uint32_t(turn) & 3u) << 16);
}
inline PresTextTurn PresGetTextTurn(const PresShapePropertyEntry& entry) {
    const uint32_t turn = (entry.flags >> 16) & 3u;
    return turn == kTextTurnDown || turn == kTextTurnUp ? PresTextTurn(turn) : kTextTurnNone;
}

struct PresShapeRect16 {
    int16_t top;
    int16_t left;
    int16_t right;
    int16_t bottom;
};

struct PresShapeRecord {
    uint16_t shapeType;           // 1 rectangle, 2 rounded rectangle, 20 line, 75 picture frame, 202 text box ...
    uint32_t shapeId;
    uint32_t shapeFlags;
    int32_t placeholderPosition;  // -1 when none
    uint8_t placeholderId;        // 0 when the shape is no placeholder
    uint8_t placeholderSize;
    uint32_t outlineTextRef;      // index of the slide's text the shape shows
    uint32_t textType;
    uint32_t embeddedObjectId;
    uint32_t textIndex;           // the shape's own text object
    uint32_t presence;            // kShapeHas* bits
    PresShapeRecord* parentGroup; // the enclosing group's record, or null; borrowed
    PresShapeRect16 childRect;    // a group's child coordinate space
    PresShapeRect16 anchor;       // in the parent's space, master units
    PresShapePropertyEntry properties[kShapePropertyCount];
};

// The renderer's face to the models; every operation answers an error code, and the first error a
// callback answers ends the model's walk.
class IPowerPointModelDrawCallback {
public:
    [[nodiscard]] virtual QelError DrawShape(ISlide* slide, PresShapeRecord* parentGroup, PresShapeRecord* shape) = 0;
    [[nodiscard]] virtual QelError DrawPlaceholder(ISlide* slide, PresShapeRecord* parentGroup,
                                                   PresShapeRecord* shape) = 0;
    // heightOut := the laid-out height of text object textIndex in master units (left unwritten when the
    // slide cannot say or the index is past its text objects).
    [[nodiscard]] virtual QelError MeasureText(ISlide* slide, PresShapeRecord* shape, uint32_t textIndex,
                                               uint32_t* heightOut) = 0;
    // The current canvas (no reference added) and the address of the scale pair (numerator, denominator).
    [[nodiscard]] virtual QelError GetCanvas(ICanvas** canvasOut, int32_t** scaleOut) = 0;
    // No reference added.
    [[nodiscard]] virtual QelError GetFontManager(IQelFontManager** fontManagerOut) = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~IPowerPointModelDrawCallback() = default;
};

}  // namespace vistrel
