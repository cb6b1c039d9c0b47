// The animation paragraph index of a slide part and its chart frames.
#include "slides/pptx/DXmlSlidePart.h"

// The load pass calls these; until they read, the index stays empty and chart data is passed over.
QelError DXmlSlidePart::BuildAnimationIndex() { return kQelOk; }
QelError DXmlSlidePart::ReadChartFrame(const XmlToken&, SlideShape*) { return SkipElement(); }

void DXmlSlidePart::FreeAnimationIndex() { clickGroups.clear(); }
QelError DXmlSlidePart::OnParagraphInserted(SlideShape*, uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::OnParagraphDeleted(SlideShape*, uint32_t) { return ssdmErrNotImplemented; }
void DXmlSlidePart::ShiftAnimationPositions(uint32_t, int32_t) {}
void DXmlSlidePart::ReadTimeNodeAttributes(const XmlToken&, uint32_t* id, uint32_t* nodeType) {
    *id = 0;
    *nodeType = 0;
}
QelError DXmlSlidePart::RewriteParagraphRange(ParagraphTarget*) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::DeleteElementAt(uint32_t) { return ssdmErrNotImplemented; }
QelError DXmlSlidePart::GetChart(uint32_t index, SlideChart** chart) {
    if (index >= charts.size())
        return generalErrIndexOutOfRange;
    *chart = &charts[index];
    return kQelOk;
}

void SlideChart::Init() {
    chartPartBytes.clear();
    parentGroup = 0;
    converted = 0;
}
void SlideChart::Free() { chartPartBytes.clear(); chartPartBytes.shrink_to_fit(); }
