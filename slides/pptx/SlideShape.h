// The record of one shape of an Open XML slide, layout or master, as the slide part reads it: where its
// elements are in the part, its placeholder, and (once asked for) the index of its text. Tables make one
// record per cell; the cell part of the record carries the frame of graphic frames as well.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/pptx/SlideTable.h"

#include <cstdint>
#include <vector>

namespace vistrel {

constexpr uint32_t kSlideShapeUnset = 0x7FFE7FFE;

// The cell a table-cell shape stands for; for other shapes only the frame (EMU) is used.
using SlideShapeCell = SlideTableCell;

struct SlideTextIndexEntry {
    uint32_t start = 0;    // character position
    uint32_t level = 0;    // paragraphs only
    uint32_t position = 0; // stream position of its a:pPr or a:rPr
};

// Shape flags.
constexpr uint32_t kShapeTextBox = 0x1;     // a text box or a table cell
constexpr uint32_t kShapePlaceholder = 0x2;
constexpr uint32_t kShapeCarriesText = 0x4; // an ordinary shape with text
constexpr uint32_t kShapeChildSpaceKept = 0x8;

// Shape kinds.
constexpr uint32_t kShapeKindShape = 1;
constexpr uint32_t kShapeKindConnector = 2;
constexpr uint32_t kShapeKindPicture = 3;
constexpr uint32_t kShapeKindGraphicFrame = 4;
constexpr uint32_t kShapeKindGroup = 5;
constexpr uint32_t kShapeKindTableCell = 6;

// Placeholder types.
enum PlaceholderType : uint32_t {
    kPhBody = 0,
    kPhChart = 1,
    kPhClipArt = 2,
    kPhCtrTitle = 3,
    kPhDgm = 4,
    kPhDt = 5,
    kPhFtr = 6,
    kPhHdr = 7,
    kPhMedia = 8,
    kPhObj = 9,
    kPhPic = 10,
    kPhSldImg = 11,
    kPhSldNum = 12,
    kPhSubTitle = 13,
    kPhTbl = 14,
    kPhTitle = 15,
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
    // How far the part's pending shift has been applied to this record (see DXmlSlidePart::ShiftPositions).
    uint32_t shiftRun = 0;
    int32_t shiftApplied = 0;
};

// A fresh record: kind 1, positions, counts and the placeholder type unset, the rest 0, no text.
void SlideShapeInit(SlideShape* shape);
// Frees the text and the paragraph and run arrays.
void SlideShapeFree(SlideShape* shape);

// The placeholder type or size of that name; a name outside the vocabulary leaves the field as it is.
void SlideShapeSetPlaceholderType(SlideShape* shape, const char* name);
void SlideShapeSetPlaceholderSize(SlideShape* shape, const char* name);

// ---- The text index ----
[[nodiscard]] QelError SlideShapeAppendText(SlideShape* shape, const uint16_t* characters, uint32_t count);
[[nodiscard]] QelError SlideShapeAddParagraph(SlideShape* shape, uint32_t start, uint32_t level, uint32_t position);
[[nodiscard]] QelError SlideShapeAddRun(SlideShape* shape, uint32_t start, uint32_t position);
[[nodiscard]] QelError SlideShapeEndParagraphRuns(SlideShape* shape);
void SlideShapeTrimLastRun(SlideShape* shape);
void SlideShapeClearTextIndex(SlideShape* shape);
// *copy gets textLength + 1 units (zero-terminated), or stays empty for no text.
[[nodiscard]] QelError SlideShapeCopyText(const SlideShape* shape, std::vector<uint16_t>* copy, uint32_t* length);
// Where position p lies (see the text index's rules); ssdmErrSelectionOutOfRange when nowhere.
struct SlideTextPosition {
    uint32_t paragraph = 0;
    uint32_t paragraphStart = 0;
    uint32_t paragraphEnd = 0;
    uint32_t run = 0;
    uint32_t runStart = 0;
    uint32_t runEnd = 0;
    uint32_t firstRun = 0; // first run of the paragraph
};
[[nodiscard]] QelError SlideShapeFindPosition(const SlideShape* shape, uint32_t position, bool endInclusive,
                                              SlideTextPosition* out);
// Inserts characters at position p and moves the starts behind it (runs at p too when runsAtPositionMove).
[[nodiscard]] QelError SlideShapeInsertChars(SlideShape* shape, uint32_t position, const uint16_t* characters,
                                             int32_t count, bool runsAtPositionMove);

}  // namespace vistrel
