// What a slide's drawing hands the renderer: the records a recording callback receives from
// ISlide::DrawBackground and ISlide::DrawShapes, for pptdump and the drawing tests.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/model/PresTextProperties.h"
#include "slides/model/records/PresShapeRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

class DXmlPowerPointFile;
class ISlide;

// One record as a callback received it: the operation (0 shape, 1 placeholder), the slide that drew it,
// the record and the shape id of the group record handed with it (0: none).
struct PptxDrawnRecord {
    uint32_t operation = 0;
    uint32_t slideId = 0;
    uint32_t groupId = 0;
    uint32_t backgroundKind = 0; // the drawing part's kBackground* bits, for a background record
    PresShapeRecord record{};
};

// Keeps every record; measures every text as 0 high, and has neither canvas nor font manager.
class PptxRecordingCallback final : public IPowerPointModelDrawCallback {
public:
    QelError DrawShape(ISlide* slide, PresShapeRecord* group, PresShapeRecord* shape) override;
    QelError DrawPlaceholder(ISlide* slide, PresShapeRecord* group, PresShapeRecord* shape) override;
    QelError MeasureText(ISlide* slide, PresShapeRecord* shape, uint32_t textIndex, uint32_t* height) override;
    QelError GetCanvas(ICanvas** canvas, int32_t** scale) override;
    QelError GetFontManager(IQelFontManager** fontManager) override;
    void DeletingDestructor(uint32_t) override {}

    std::vector<PptxDrawnRecord> records;
    int32_t scale[2] = {1, 1};

private:
    QelError Keep(uint32_t operation, ISlide* slide, PresShapeRecord* group, PresShapeRecord* shape);
};

// The background and shape records of one slide of an open model, by id.
[[nodiscard]] QelError PptxRecordSlide(DXmlPowerPointFile* model, uint32_t slideId,
                                       std::vector<PptxDrawnRecord>* background, std::vector<PptxDrawnRecord>* shapes);

// LibreOffice's name of a background's fill kind: NONE, SOLID, GRADIENT, HATCH or BITMAP.
std::string PptxBackgroundKindName(uint32_t kind);

// Lines "drawing slide ID master M", "drawn-background ...", "drawn-shape ..." for every slide of an open
// model.
void PptxDumpDrawing(DXmlPowerPointFile* model, std::string* out);

}  // namespace vistrel
