// The slide objects of an open .pptx: loading and linking, journal events, drawing and the slide-level
// ISlide answers; the notes object.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "slides/pptx/DXmlSlidePart.h"

DXmlPowerPointNotes::~DXmlPowerPointNotes() = default;
QelError DXmlPowerPointNotes::Init(IXmlPowerPointParentFile*, const std::string&) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointNotes::ReceiveMessage(uint32_t, IMessage*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointNotes::GetNotesBody(SlideShape** body) {
    if (body)
        *body = nullptr;
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointNotes::HasText(bool*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointNotes::Flush() { return ssdmErrNotImplemented; }

DXmlPowerPointSlide::DXmlPowerPointSlide(uint32_t id, uint32_t slideKind) : slideId(id), kind(slideKind) {}
DXmlPowerPointSlide::~DXmlPowerPointSlide() = default;
QelError DXmlPowerPointSlide::Init(IXmlPowerPointParentFile*, const std::string&) { return ssdmErrNotImplemented; }
ISlide* DXmlPowerPointSlide::AddRef() {
    ++refCount;
    return this;
}
uint32_t DXmlPowerPointSlide::Release() {
    const uint32_t left = --refCount;
    if (left == 0)
        DeletingDestructor(1);
    return left;
}
void DXmlPowerPointSlide::DeletingDestructor(uint32_t) { delete this; }
QelError DXmlPowerPointSlide::GetSlideId(uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetMasterId(uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::FindTitleText(uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetTextObjectCount(uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetTextObjectFlags(uint32_t, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetNotesParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointSlide::GetLayoutType(uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetPlaceholderType(uint32_t, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LoadShapes() { return kQelOk; }
QelError DXmlPowerPointSlide::HasNotesText(bool*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetSlideSize(int32_t*, int32_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::UsesMasterBackground(bool*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::Reload() { return kQelOk; }
QelError DXmlPowerPointSlide::HasDrawing(bool*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::ResolveColor(uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointSlide::DrawBackground(IPowerPointModelDrawCallback*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::DrawShapes(IPowerPointModelDrawCallback*, uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::ReceiveMessage(uint32_t, IMessage*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::MapThemeColor(const char*, uint8_t*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::GetShapeProperties(SlideShape*, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::MeasureShapeText(IXmlSlideShapeSource*, SlideShape*, ShapeProperties*, uint32_t*) {
    return ssdmErrNotImplemented;
}
bool DXmlPowerPointSlide::IsTextShape(const SlideShape*) { return false; }
QelError DXmlPowerPointSlide::GetTextShape(uint32_t, SlideShape** shape) {
    if (shape)
        *shape = nullptr;
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointSlide::GetTextObjectIndexOfShape(const SlideShape*, uint32_t*) { return ssdmErrNotImplemented; }
bool DXmlPowerPointSlide::FindParagraphCache(uint32_t, uint32_t, ParagraphProperties*, CharacterProperties*) const {
    return false;
}
void DXmlPowerPointSlide::StoreParagraphCache(uint32_t, uint32_t, const ParagraphProperties&,
                                              const CharacterProperties&) {}
bool DXmlPowerPointSlide::FindRunCache(uint32_t, uint32_t, CharacterProperties*) const { return false; }
void DXmlPowerPointSlide::StoreRunCache(uint32_t, uint32_t, const CharacterProperties&) {}
void DXmlPowerPointSlide::InvalidateCaches(uint32_t) {}
QelError DXmlPowerPointSlide::PrepareShapes(IPowerPointModelDrawCallback*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::FillPlaceholderRecord(uint32_t, uint32_t, ShapeProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointSlide::ApplyDefaultInsets(ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::DrawCharts(IPowerPointModelDrawCallback*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LoadChartPart(SlideChart*) { return ssdmErrNotImplemented; }
uint32_t DXmlPowerPointSlide::NewShapeId() { return 0; }
uint32_t& DXmlPowerPointSlide::ShapeIdCounter() {
    static uint32_t counter = kFirstNewShapeId;
    return counter;
}
QelError DXmlPowerPointSlide::LoadNotes() { return ssdmErrNotImplemented; }
void DXmlPowerPointSlide::DropNotes() {}
QelError DXmlPowerPointSlide::Flush() { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LoadSlidePart() { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LinkParent() { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LoadTheme() { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::LoadDrawing() { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::DrawOneShape(IPowerPointModelDrawCallback*, SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlPowerPointSlide::ForwardToParts(uint32_t, bool*) { return ssdmErrNotImplemented; }
const ShapeProperties* DXmlPowerPointSlide::FindGroupRecord(uint32_t) const { return nullptr; }
