// Charts on slides: a chart part parsed from memory and drawn by the spreadsheet's chart engine into the
// frame's rectangle, with the slide's colour map for scheme colours.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "slides/pptx/SlideChart.h"

QelError DrawSlideChart(SlideChart*, IThemeColorMapable*, ICanvas*, IQelFontManager*, int32_t, int32_t) {
    return ssdmErrNotImplemented;
}
