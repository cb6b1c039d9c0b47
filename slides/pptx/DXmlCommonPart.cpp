// DrawingML common properties: colours, fills, lines, fonts, character and paragraph properties.
#include "slides/pptx/DXmlCommonPart.h"

#include "slides/pptx/DXmlThemePart.h"

#include <cstring>

DXmlCommonPart::DXmlCommonPart() = default;
DXmlCommonPart::~DXmlCommonPart() = default;

QelError DXmlCommonPart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    fonts = fontTable;
    pictureNames = names;
    return Load(request);
}

const ColorTransformInfo* FindColorTransform(const char*, uint32_t) { return nullptr; }
const ColorTransformInfo* ColorTransformTable(uint32_t* count) {
    if (count)
        *count = 0;
    return nullptr;
}
uint16_t ColorTransformValue(const ColorSpec&, uint32_t) { return 0; }
uint32_t SchemeColorNumberOf(const char*, uint32_t) { return 1; }
uint32_t ApplyLuminanceTransforms(uint32_t base, const ColorTransforms&) { return base; }
PresShapePropertyEntry* ShapePropertyById(ShapeProperties*, uint32_t) { return nullptr; }
void SetShapeProperty(ShapeProperties*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void SetSolidFill(ShapeProperties*, uint32_t) {}
uint32_t AutoNumberSchemeNumber(const char*, uint32_t) { return kAutoNumberSchemeCount; }
QelError AutoNumberSchemeName(const ParagraphProperties&, char*, size_t) { return ssdmErrNotImplemented; }
void GradientAngleFor(int32_t, uint32_t* fillAngle, bool* swap) {
    *fillAngle = 0;
    *swap = false;
}
QelError DXmlCommonPart::ReadColorElement(const XmlToken&, ColorSpec*) { return ssdmErrNotImplemented; }
void DXmlCommonPart::ResolveColor(ColorSpec*, bool) {}
QelError DXmlCommonPart::ReadSolidFill(const XmlToken&, ShapeProperties*, ColorSpec*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::ReadGradientFill(const XmlToken&, ShapeProperties*, ColorSpec*, ColorSpec*) {
    return ssdmErrNotImplemented;
}
QelError DXmlCommonPart::ReadLine(const XmlToken&, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::ReadRgbColor(const XmlToken&, uint32_t*, bool*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::ReadFont(const XmlToken&, uint32_t*, bool*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::ReadCharacterProperties(const XmlToken&, CharacterProperties*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::ReadParagraphProperties(const XmlToken&, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlCommonPart::ReadListStyleLevel(uint32_t, uint32_t, const char*, ParagraphProperties*,
                                            CharacterProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlCommonPart::SkipElement() { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::Next(XmlToken*) { return ssdmErrNotImplemented; }
QelError DXmlCommonPart::StartTokenizerAt(uint32_t) { return ssdmErrNotImplemented; }
QelError XmlReaderError(uint32_t) { return ssdmErrInvalidXml; }
bool XmlTokenNamed(const XmlToken&, const char*) { return false; }
const XmlAttribute* XmlTokenAttribute(const XmlToken&, const char*) { return nullptr; }
