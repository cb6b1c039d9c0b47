// Byte edits in the parts of an open Open XML presentation, made through the part cache's change path as
// the model's own edits are: the part is opened editable, a part object records every insertion in the
// part's change file inside one journalled change, and the part goes back to the cache. The tests and
// pptdump's edit script use them to change slide text until the model edits text itself.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

class DXmlPowerPointFile;

// Inserts text (UTF-8; '&', '<' and '>' are escaped) at the start of the content of the index-th <a:t>
// element (0-based, in document order) of the part. ssdmErrSlideNotFound when the part has no such element.
[[nodiscard]] QelError PptxInsertInText(DXmlPowerPointFile* model, const std::string& partName, uint32_t index,
                                        const std::string& text);
// The part's current bytes, wherever the part cache keeps them.
[[nodiscard]] QelError PptxPartBytes(DXmlPowerPointFile* model, const std::string& partName, std::string* out);
// The contents of the part's <a:t> elements, as they stand in the XML (entities not resolved).
std::vector<std::string> PptxTextRuns(const std::string& partBytes);
// The slide parts of the package ("ppt/slides/slide*.xml"), in name order.
std::vector<std::string> PptxSlidePartList(DXmlPowerPointFile* model);
// The first slide part that holds an <a:t> element with content, or empty.
std::string PptxFirstSlideWithText(DXmlPowerPointFile* model);

}  // namespace vistrel
