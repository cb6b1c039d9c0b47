// The charts of a slide part for pptdump: each chart frame's part read as the slide object reads it and
// drawn on a recording canvas (fixed metrics), with scheme colours from the model's theme through the
// default colour map; the dump lists the drawing calls by kind and the colours they were drawn in.
#pragma once

#include <string>

namespace vistrel {

class DXmlPowerPointFile;
class DXmlSlidePart;

// Lines "chart I part NAME frame L T W H" (slide units), then "chart I error 0x..." or "chart I draws
// OP=N ..." and "chart I colours RRGGBB=N ...", for every chart frame of the parsed part.
void DumpSlideCharts(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out);

}  // namespace vistrel
