// The animation paragraph index of a slide part: the build effects of the main sequence that target
// paragraph ranges of a shape, grouped by click.
#pragma once

#include <cstdint>
#include <vector>

namespace vistrel {

struct ParagraphTarget {
    uint32_t shapeId = 0;
    uint32_t position = 0; // of the p:pRg element
    uint32_t firstParagraph = 0;
    uint32_t lastParagraph = 0;
};

struct BuildEffect {
    uint32_t id = 0;
    uint32_t position = 0; // of the effect's p:par
    std::vector<ParagraphTarget> targets;
};

struct ClickGroup {
    uint32_t id = 0;
    uint32_t position = 0; // of the group's p:par
    std::vector<BuildEffect> effects;
    // Time nodes of the click that are not in effects (builds of whole shapes, sounds, ...): while there
    // are any, deleting the last paragraph build leaves the click in place.
    uint32_t otherNodes = 0;
};

// Time node types (p:cTn nodeType); 0 for none or another value.
enum TimeNodeType : uint32_t {
    kTimeNodeAfterEffect = 1,
    kTimeNodeAfterGroup = 2,
    kTimeNodeClickEffect = 3,
    kTimeNodeClickPar = 4,
    kTimeNodeInteractiveSeq = 5,
    kTimeNodeMainSeq = 6,
    kTimeNodeTmRoot = 7,
    kTimeNodeWithEffect = 8,
    kTimeNodeWithGroup = 9,
};

constexpr uint32_t kTimeNodeNone = 0;
// Time nodes nested deeper than this below p:timing, and elements skipped deeper than this inside them,
// are refused (ssdmErrInvalidXml): the reader recurses once per level.
constexpr uint32_t kTimeNodeMaxDepth = 256;

// The node type of a nodeType value (kTimeNodeNone for any other).
uint32_t TimeNodeTypeOf(const char* name, uint32_t length);

}  // namespace vistrel
