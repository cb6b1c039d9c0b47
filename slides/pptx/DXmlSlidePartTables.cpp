// The tables of a slide part: reading a:tbl, laying tables out with their styles, fitting rows to text.
#include "slides/pptx/DXmlSlidePart.h"

// The load pass calls this; until it reads, the table's graphic data is passed over.
QelError DXmlSlidePart::ReadTable(const XmlToken&, SlideShape*) { return SkipElement(); }
QelError DXmlSlidePart::PrepareTables(IXmlPowerPointParentFile*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::FitTableRows(IXmlSlideShapeSource*, IXmlTextMeasurer*) { return ssdmErrNotImplemented; }

void SlideTableRelease(SlideTable*) {}
