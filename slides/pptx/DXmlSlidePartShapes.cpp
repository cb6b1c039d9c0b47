// The shape readers of a slide part: shapes and groups at load time, shape properties on demand, the
// background.
#include "slides/pptx/DXmlSlidePart.h"

// The load pass calls these; until they read, the elements are passed over.
QelError DXmlSlidePart::ReadShape(const XmlToken&, uint32_t, uint32_t) { return SkipElement(); }
QelError DXmlSlidePart::ReadGroupShape(const XmlToken&, uint32_t, uint32_t, uint32_t) { return SkipElement(); }
QelError DXmlSlidePart::ReadBackground(const XmlToken&) { return SkipElement(); }
QelError DXmlSlidePart::MarkTextShape(SlideShape*) { return kQelOk; }

QelError DXmlSlidePart::ReadTextShape(const XmlToken&, uint32_t, uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::NewShape(SlideShape**, uint32_t, uint32_t, uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::AddShape(SlideShape*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadShapeProperties(SlideShape*, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::GetBackground(ShapeProperties*, bool*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadShapeElementProperties(SlideShape*, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadTransform(const XmlToken&, SlideShape*, int32_t*, ShapeProperties*) {
    return ssdmErrNotImplemented;
}
bool DXmlSlidePart::CheckGroupScale(SlideShape*, uint32_t, uint32_t) { return false; }
QelError DXmlSlidePart::ReadGroupProperties(SlideShape*, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadGraphicFrameProperties(SlideShape*, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadPresetGeometry(const XmlToken&, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadCustomGeometry(const XmlToken&, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadBodyProperties(const XmlToken&, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadLineReference(const XmlToken&, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadLineAt(uint32_t, ShapeProperties*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::ReadBlipFill(const XmlToken&, bool, const char*, ShapeProperties*) {
    return ssdmErrNotImplemented;
}
QelError DXmlSlidePart::ReadPatternFill(const XmlToken&, ShapeProperties*, ColorSpec*) { return ssdmErrNotImplemented; }
void DXmlSlidePart::ApplyLineRotation(int32_t, ShapeProperties*) {}
void DXmlSlidePart::RotateLine(int32_t, ShapeProperties*) {}
void DXmlSlidePart::RotatePoint(int32_t, int32_t, double, int32_t*, int32_t*) {}
