// The slide part: construction, the load pass, placeholders, layouts, master text styles, the colour map
// and the bookkeeping of stored positions.
#include "slides/pptx/DXmlSlidePart.h"

DXmlSlidePart::DXmlSlidePart() = default;

DXmlSlidePart::~DXmlSlidePart() {
    FreeShapes();
    for (SlideTable& table : tables)
        SlideTableRelease(&table);
    for (SlideChart& chart : charts)
        chart.Free();
    FreeAnimationIndex();
}

void DXmlSlidePart::FreeShapes() { shapes.clear(); }

QelError DXmlSlidePart::LoadPart(const PartLoadRequest&, DXmlRelationshipPart*, FontTable*, StringList*, uint32_t) {
    return ssdmErrNotImplemented;
}
QelError DXmlSlidePart::Parse() { return ssdmErrNotImplemented; }
const char* DXmlSlidePart::GetRootName() const { return "p:sld"; }
void DXmlSlidePart::ParseLayoutType(const char*, uint32_t*) {}
QelError DXmlSlidePart::FindPlaceholder(uint32_t, uint32_t, SlideShape**) { return ssdmErrNotImplemented; }
bool DXmlSlidePart::PlaceholderTypeMatches(uint32_t, uint32_t) { return false; }
QelError DXmlSlidePart::GetTitleStyleLevel(uint32_t, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlSlidePart::GetBodyStyleLevel(uint32_t, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
void DXmlSlidePart::DefaultLevelIndents(uint32_t, ParagraphProperties*) {}
QelError DXmlSlidePart::ReadLayoutIdList(const XmlToken&) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ChooseLayoutForNewSlide(std::string*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::FindLayoutId(const char*, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadLayoutTypeOfPart(const char*, uint32_t*) { return ssdmErrNotImplemented; }
void DXmlSlidePart::CopyColorMap(const uint32_t*) {}
void DXmlSlidePart::ShiftPositions(SlideShape*, uint32_t, int32_t) {}
QelError DXmlSlidePart::OnShift(uint32_t, int32_t, uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::Undo(uint8_t* changed) { return DXmlCommonPart::Undo(changed); }
QelError DXmlSlidePart::Redo(uint8_t* changed) { return DXmlCommonPart::Redo(changed); }
