// The text dump of an Open XML presentation as the model opens it: the package check, main part, slide
// ids and targets, masters, slide size, default text style levels, theme colours and fonts, table
// styles, show settings, fonts and picture names. pptdump prints it; the tests compare its lines with an
// independent reader.
#pragma once

#include "foundation/ErrorCodes.h"

#include <memory>
#include <string>
#include <vector>

class TestModelExtender;

namespace vistrel {

class DXmlPowerPointFile;
class DXmlRelationshipPart;
class DXmlSlidePart;
class DXmlStream;

// The slide, layout, master and notes parts of an open model's package ("ppt/slides/...", sorted), with
// their part kinds.
std::vector<std::pair<std::string, uint32_t>> PptxSlidePartNames(DXmlPowerPointFile* model);

// One slide part loaded read-only from an open model, with its relationships, and parsed.
struct PptxSlidePartHandle {
    PptxSlidePartHandle() = default;
    PptxSlidePartHandle(const PptxSlidePartHandle&) = delete;
    PptxSlidePartHandle& operator=(const PptxSlidePartHandle&) = delete;
    ~PptxSlidePartHandle();
    DXmlPowerPointFile* model = nullptr;
    DXmlStream* stream = nullptr;
    DXmlStream* relationshipsStream = nullptr;
    DXmlRelationshipPart* relationships = nullptr;
    std::unique_ptr<DXmlSlidePart> part;
};
// The part's load error, or Parse's (the part then holds what was read). indexTexts: the load pass keeps
// the text index of every shape.
[[nodiscard]] QelError PptxLoadSlidePart(DXmlPowerPointFile* model, const std::string& name, uint32_t kind,
                                         PptxSlidePartHandle* handle, bool indexTexts = false);

// Lines "part NAME kind K shapes N", "shape ...", "text I ...", "paragraphs I ...", "runs I ..." of a
// parsed slide part (its texts indexed on the way), as slides/pptx/tests/pptx_slide_values.py prints them.
std::string SlidePartValueLines(const std::string& name, DXmlSlidePart* part);

// Lines "main", "slide ID TARGET", "master ID TARGET", "size W H", "show timings T range R FIRST LAST"
// (FIRST and LAST "-" when not given) of an open model, as slides/pptx/tests/pptx_values.py prints them.
std::string PptxValueLines(DXmlPowerPointFile* model);
// Opens hostPath (copied into the device's "\My Documents") with the extender and appends its whole
// dump to out, starting with "== label". The model's error when it does not open ("error 0x...").
[[nodiscard]] QelError PptxDumpFile(TestModelExtender* extender, const std::string& hostPath,
                                    const std::string& label, std::string* out);

}  // namespace vistrel
