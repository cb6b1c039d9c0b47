// The record of one shape of an Open XML slide, layout or master, as the slide part reads it: where its
// elements are in the part, its placeholder, and (once asked for) the index of its text. Tables make one
// record per cell; the cell part of the record carries the frame of graphic frames as well.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kSlideShapeUnset = 0x7FFE7FFE;

// The cell a table-cell shape stands for; for other shapes only the frame (EMU) is used. The table
// layout gives the cell its spans and borders.
struct SlideShapeCell {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
};

struct SlideTextIndexEntry {
    uint32_t start = 0;    // character position
    uint32_t level = 0;    // paragraphs only
    uint32_t position = 0; // stream position of its a:pPr or a:rPr
};

struct SlideShape {
    SlideShapeCell cell;
    uint32_t elementPosition = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t kind = 1;
    uint32_t parentGroup = kSlideShapeUnset;
    uint32_t order = kSlideShapeUnset;
    uint32_t placeholderIndex = 0;
    uint32_t placeholderType = kSlideShapeUnset;
    uint32_t placeholderSize = 0;
    uint32_t textBodyPosition = kSlideShapeUnset;
    uint32_t listStylePosition = kSlideShapeUnset;
    uint32_t textLength = kSlideShapeUnset;
    uint32_t paragraphCount = kSlideShapeUnset;
    uint32_t runCount = kSlideShapeUnset;
    std::vector<uint16_t> text;
    std::vector<SlideTextIndexEntry> paragraphs;
    std::vector<SlideTextIndexEntry> runs;
};

// A fresh record: kind 1, positions, counts and the placeholder type unset, the rest 0, no text.
void SlideShapeInit(SlideShape* shape);
// Frees the text and the paragraph and run arrays.
void SlideShapeFree(SlideShape* shape);
