// The animation paragraph index of a slide: the by-paragraph builds of the main sequence of p:timing, kept
// so that the paragraph numbers of p:pRg follow when paragraphs are inserted into or deleted from a shape.
// Positions are stream positions of the part; nothing else of the timing tree is read.
#pragma once

#include <cstdint>
#include <vector>

// One p:pRg of a build effect: the shape (p:spTgt spid), where the element starts, and its range.
struct ParagraphTarget {
    uint32_t shapeId = 0;
    uint32_t position = 0;
    uint32_t first = 0; // st
    uint32_t last = 0;  // end
};

// A time node of the main sequence that animates paragraphs: its p:cTn id and where its p:par starts.
struct BuildEffect {
    uint32_t id = 0;
    uint32_t position = 0;
    std::vector<ParagraphTarget> targets;
};

// One click of the main sequence (a p:cTn without node type) with the build effects below it.
struct ClickGroup {
    uint32_t id = 0;
    uint32_t position = 0;
    std::vector<BuildEffect> effects;
};

// p:cTn nodeType values; absent or anything else is kTimeNodeNone.
enum TimeNodeType : uint32_t {
    kTimeNodeNone = 0,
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

// Time nodes nested deeper than this below p:timing are refused (ssdmErrInvalidXml): the reader recurses
// once per nested node.
constexpr uint32_t kTimeNodeMaxDepth = 256;

// The node type of a nodeType value.
uint32_t TimeNodeTypeOf(const char* name, uint32_t length);
