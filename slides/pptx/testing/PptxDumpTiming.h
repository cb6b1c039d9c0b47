// The dump sections of a slide part's animation paragraph index, its chart frames, and the outline or
// notes blocks its text gives.
#pragma once

#include <cstdint>
#include <string>

class IQelStream;

namespace vistrel {

class DXmlSlidePart;

// "click ID at POS", "  effect ID at POS", "    target SHAPE FIRST-LAST at POS" of the index.
void PptxDumpAnimationTargets(DXmlSlidePart* part, std::string* out);
// "chart I frame LEFT TOP WIDTH HEIGHT group G rid ID part NAME" (EMU).
void PptxDumpChartFrames(DXmlSlidePart* part, std::string* out);
// For slides and notes pages: "block OBJECT RUNNING LENGTH" per block the outline or notes show, and
// "title \"TEXT\"" when the slide's title went to the title store (paragraph ends '|', line breaks '^').
// The stream is the part's (read from its start; its position is left where the reading ended).
void PptxDumpFlattenerBlocks(IQelStream* stream, uint32_t kind, std::string* out);

}  // namespace vistrel
