// The text index of a slide part's shapes.
#include "slides/pptx/DXmlSlidePart.h"

QelError DXmlSlidePart::IndexTextBody(const XmlToken&, SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::IndexTextBodyFromToken(const XmlToken&, SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReindexText(SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadText(const XmlToken&, SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::GetShapeText(SlideShape*, std::vector<uint16_t>*, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::GetParagraphInfo(SlideShape*, uint32_t, uint32_t*, uint32_t*, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlSlidePart::FindParagraphAt(SlideShape*, uint32_t, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::GetRunBounds(SlideShape*, uint32_t, uint32_t*, uint32_t*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadParagraphProperties(SlideShape*, uint32_t, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlSlidePart::ReadRunProperties(SlideShape*, uint32_t, CharacterProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadShapeListStyleLevel(SlideShape*, uint32_t, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
