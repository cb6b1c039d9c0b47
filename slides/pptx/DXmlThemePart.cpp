// The theme part and the view-properties part.
#include "slides/pptx/DXmlThemePart.h"

DXmlThemePart::DXmlThemePart() = default;
QelError DXmlThemePart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    if (QelError e = DXmlCommonPart::LoadPart(request, fontTable, names))
        return e;
    return Parse();
}
QelError DXmlThemePart::Parse() { return ssdmErrNotImplemented; }
uint32_t DXmlThemePart::GetSchemeColor(uint32_t) const { return kUnknownSchemeColor; }
QelError DXmlThemePart::ReadLineStyle(uint32_t, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlThemePart::ReadThemeElements(const XmlToken&) { return ssdmErrNotImplemented; }
QelError DXmlThemePart::ReadFontScheme(const XmlToken&) { return ssdmErrNotImplemented; }
QelError DXmlThemePart::ReadFormatScheme(const XmlToken&) { return ssdmErrNotImplemented; }
QelError DXmlThemePart::ReadColorScheme(const XmlToken&) { return ssdmErrNotImplemented; }

QelError DXmlViewPropsPart::Open(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                 IXmlSlideListSource* source, FontTable* fontTable, StringList* names) {
    relationshipPart = relationships;
    slides = source;
    if (QelError e = DXmlCommonPart::LoadPart(request, fontTable, names))
        return e;
    return Parse();
}
QelError DXmlViewPropsPart::Parse() { return kQelOk; }
QelError DXmlViewPropsPart::OnSlideDeleted(uint32_t) { return kQelOk; }
QelError DXmlViewPropsPart::RemoveSlideEntry(const std::string&) { return kQelOk; }
QelError DXmlViewPropsPart::OnShift(uint32_t, int32_t, uint32_t) { return kQelOk; }
