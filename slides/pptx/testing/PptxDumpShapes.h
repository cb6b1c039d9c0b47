// The dump sections of a slide part's drawing: each shape's filled shape record, the background, and the
// tables after layout and style application (before rows are fitted to their text).
#pragma once

#include <string>

namespace vistrel {

class DXmlPowerPointFile;
class DXmlSlidePart;
struct PresShapeRecord;

// "props ORDER id ID type T flags 0x.. presence 0x.. anchor L T R B [child L T R B] [eN=VALUE/MASK ...]"
// per shape in list order (groups before members), or "props ORDER error 0x..".
void PptxDumpShapeProperties(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out);
// "background none" or "background kind 0xK " and the record as above.
void PptxDumpBackground(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out);
// Prepares the part's tables with the model's table styles, then "table I grid COLUMNS ROWS style ID
// options ..", "widths ..", "heights ..", and per cell "cell R C span RS GS rect L T R B fill RGB|-
// borders L R T B (WIDTH:RGB or -) bold B italic I text RGB|-".
void PptxDumpTables(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out);
// The record's line without its "props ORDER " head.
std::string PptxShapeRecordLine(const PresShapeRecord& record);

}  // namespace vistrel
