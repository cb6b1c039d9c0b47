// The table styles part.
#include "slides/pptx/DXmlTableStylePart.h"

bool TableStylePartHasProperties(const TableStylePart&) { return false; }
void MakeBuiltInTableStyle(TableStyle* style) { *style = TableStyle{}; }
const char* TableStylePartElement(uint32_t) { return nullptr; }
QelError DXmlTableStylePart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    return DXmlCommonPart::LoadPart(request, fontTable, names);
}
QelError DXmlTableStylePart::ReadStyleList() { return ssdmErrFileNotRecognized; }
bool DXmlTableStylePart::FindStyle(const char*, const TableStyle**) const { return false; }
QelError DXmlTableStylePart::ReadTableStyle(TableStyle*) { return ssdmErrNotImplemented; }
QelError DXmlTableStylePart::ReadCellStyle(TableStylePart*) { return ssdmErrNotImplemented; }
QelError DXmlTableStylePart::ReadCellTextStyle(const XmlToken&, TableStylePart*) { return ssdmErrNotImplemented; }
QelError DXmlTableStylePart::ReadBorder(ColorSpec*) { return ssdmErrNotImplemented; }
QelError DXmlTableStylePart::Append(const TableStyle&) { return ssdmErrNotImplemented; }
