// The drawing section of the .pptx dump: every slide's background and shape records as the renderer
// would receive them.
#include "slides/pptx/testing/PptxDumpDrawing.h"

#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"

#include <cstdio>
#include <cstring>

namespace vistrel {

namespace {

// Plain digits without a prefix or padding, so 0 prints as "0" and 255 as "FF"; the caller adds
// "0x" where it wants one.
std::string DrawHex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

std::string DrawnLine(const PptxDrawnRecord& d) {
    const PresShapeRecord& r = d.record;
    std::string line = "op " + std::to_string(d.operation) + " from " + std::to_string(d.slideId) + " id " +
                       std::to_string(r.shapeId) + " type " + std::to_string(r.shapeType) + " flags " +
                       DrawHex(r.shapeFlags) + " presence " + DrawHex(r.presence) + " anchor " +
                       std::to_string(r.anchor.left) + " " + std::to_string(r.anchor.top) + " " +
                       std::to_string(r.anchor.right) + " " + std::to_string(r.anchor.bottom) + " ph " +
                       std::to_string(r.placeholderId) + " sz " + std::to_string(r.placeholderSize) + " pos " +
                       std::to_string(r.placeholderPosition) + " text " + std::to_string(r.textIndex) + " group " +
                       std::to_string(d.groupId);
    // The text insets and the text anchor are printed only when the record claims its own text, so
    // their absence from a line means that the flag is clear, not that the values are 0.
    if (r.presence & kShapeHasOwnText)
        line += " insets " + std::to_string(r.properties[kPropDxTextLeft].value) + " " +
                std::to_string(r.properties[kPropDyTextTop].value) + " " +
                std::to_string(r.properties[kPropDxTextRight].value) + " " +
                std::to_string(r.properties[kPropDyTextBottom].value) + " anchor-text " +
                std::to_string(r.properties[kPropAnchorText].value);
    return line;
}

} // namespace

// Shared by both drawing callbacks, which differ only in the operation number they pass: 0 for a
// shape and 1 for a placeholder.
QelError PptxRecordingCallback::Keep(uint32_t operation, ISlide* slide, PresShapeRecord* group,
                                     PresShapeRecord* shape) {
    // A call without a shape is accepted and leaves no record, so the drawing goes on as with a
    // real renderer that had nothing to draw.
    if (!shape)
        return kQelOk;
    PptxDrawnRecord d;
    d.operation = operation;
    // Without a slide the id stays 0 from the record's initialiser.
    if (slide)
        (void)slide->GetSlideId(&d.slideId);
    d.groupId = group ? group->shapeId : 0;
    d.record = *shape;
    // The copy outlives the drawing that handed it over, so it must not keep a pointer to a group
    // record. The group's shape id, saved above, carries the relation instead.
    d.record.parentGroup = nullptr;
    records.push_back(d);
    return kQelOk;
}

QelError PptxRecordingCallback::DrawShape(ISlide* slide, PresShapeRecord* group, PresShapeRecord* shape) {
    return Keep(0, slide, group, shape);
}

QelError PptxRecordingCallback::DrawPlaceholder(ISlide* slide, PresShapeRecord* group, PresShapeRecord* shape) {
    return Keep(1, slide, group, shape);
}

// Succeeds with a height of 0, so the recorded anchors do not depend on fonts or text metrics.
QelError PptxRecordingCallback::MeasureText(ISlide*, PresShapeRecord*, uint32_t, uint32_t* height) {
    if (height)
        *height = 0;
    return kQelOk;
}

QelError PptxRecordingCallback::GetCanvas(ICanvas** canvas, int32_t** scaleOut) {
    if (canvas)
        *canvas = nullptr;
    // Hands out a pointer to this object's own 1 to 1 scale, usable only while the callback lives.
    if (scaleOut)
        *scaleOut = scale;
    return kQelOk;
}

QelError PptxRecordingCallback::GetFontManager(IQelFontManager** fontManager) {
    if (fontManager)
        *fontManager = nullptr;
    return kQelOk;
}

// The tests run in a fixed order and the first match wins: 0x110 has both the solid and the
// gradient bit and gives SOLID. A value with none of the four bits gives NONE.
std::string PptxBackgroundKindName(uint32_t kind) {
    if (kind & 0x100)
        return "SOLID";
    if (kind & 0x10)
        return "GRADIENT";
    if (kind & 0x1)
        return "BITMAP";
    if (kind & 0x80)
        return "HATCH";
    return "NONE";
}

// Records the background first and the shapes second with one callback. Either output pointer may
// be null.
QelError PptxRecordSlide(DXmlPowerPointFile* model, uint32_t slideId, std::vector<PptxDrawnRecord>* background,
                         std::vector<PptxDrawnRecord>* shapes) {
    ISlide* slide = nullptr;
    if (QelError e = model->GetSlide(slideId, &slide))
        return e;
    PptxRecordingCallback recorder;
    QelError e = slide->DrawBackground(&recorder);
    // When the background fails, the shapes are not drawn and both output vectors stay as the
    // caller passed them.
    if (!e) {
        // The part whose background was drawn: the first of the chain that has one.
        for (PptxDrawnRecord& d : recorder.records)
            for (auto* s = static_cast<DXmlPowerPointSlide*>(slide); s; s = s->Parent())
                if (s->Id() == d.slideId && s->SlidePart() && s->SlidePart()->background) {
                    // The background may belong to a parent of the slide, so the loop climbs the
                    // chain until the id matches the one that drew it. If no match has a
                    // background, the kind stays 0 and prints as NONE.
                    d.backgroundKind = s->SlidePart()->background->kind;
                    break;
                }
        if (background)
            *background = recorder.records;
        // The background records were copied out above; clearing them keeps them from being listed
        // again among the shapes.
        recorder.records.clear();
        e = slide->DrawShapes(&recorder, 0);
        // Copied before the error is returned, so the shapes recorded ahead of a failure still
        // reach the caller.
        if (shapes)
            *shapes = recorder.records;
    }
    // Released only here because the search for the background walks up from this slide.
    slide->Release();
    return e;
}

void PptxDumpDrawing(DXmlPowerPointFile* model, std::string* out) {
    DXmlPresentationPart* presentation = model->GetPresentationPart();
    if (!presentation)
        return;
    for (const PresentationListEntry& entry : presentation->Slides()) {
        std::vector<PptxDrawnRecord> background, shapes;
        const QelError e = PptxRecordSlide(model, entry.id, &background, &shapes);
        uint32_t master = 0;
        ISlide* slide = nullptr;
        // PptxRecordSlide has released its own reference, so the slide is fetched again for the
        // master's id. If that fails, the line shows master 0.
        if (model->GetSlide(entry.id, &slide) == kQelOk) {
            (void)slide->GetMasterId(&master);
            slide->Release();
        }
        *out += "drawing slide " + std::to_string(entry.id) + " master " + std::to_string(master) +
                (e ? " error 0x" + DrawHex(e) : std::string()) + "\n";
        // Records are printed even after an error on the head line, which shows how far the
        // drawing got.
        for (const PptxDrawnRecord& d : background)
            *out += "  drawn-background " + PptxBackgroundKindName(d.backgroundKind) + " " + DrawnLine(d) + "\n";
        for (const PptxDrawnRecord& d : shapes)
            *out += "  drawn-shape " + DrawnLine(d) + "\n";
    }
}

}  // namespace vistrel
