// Charts on slides: a chart part parsed from memory and drawn by the spreadsheet's chart engine into the
// frame's rectangle, with the slide's colour map for scheme colours.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include <cmath>
#include <cstring>

#include "slides/pptx/IThemeColorMapable.h"
#include "slides/pptx/SlideChart.h"
#include "slides/pptx/SlideChartDraw.h"

namespace vistrel {

namespace {

// The engine's theme lookup over the slide's mapper: the colour map first, then the theme.
QelError SlideChartMapScheme(void* user, const char* name, ChartColor* out) {
    uint8_t bytes[4];
    std::memcpy(bytes, out->bytes, 4);
    const QelError e = static_cast<IThemeColorMapable*>(user)->MapThemeColor(name, bytes);
    if (e == kQelOk)
        std::memcpy(out->bytes, bytes, 4);
    return e;
}

int32_t SlideChartScaled(int32_t value, double factor) {
    const double scaled = std::trunc(double(value) * factor);
    if (!(scaled >= double(INT32_MIN)))
        return INT32_MIN;
    return scaled > double(INT32_MAX) ? INT32_MAX : int32_t(scaled);
}

} // namespace

QelError DrawSlideChart(SlideChart* chart, IThemeColorMapable* mapper, ICanvas* canvas, IQelFontManager* fontManager,
                        int32_t numerator, int32_t denominator) {
    if (!chart || !canvas || denominator == 0 || chart->chartPartBytes.empty())
        return kQelOk;
    const double factor = double(numerator) / double(denominator);
    ChartViewRecord view;
    ChartViewRecordInit(&view, SlideChartScaled(chart->left, factor), SlideChartScaled(chart->top, factor),
                        SlideChartScaled(chart->width, factor), SlideChartScaled(chart->height, factor),
                        fontManager);
    if (view.width <= 0 || view.height <= 0)
        return kQelOk;
    if (!chart->engineContext)
        chart->engineContext = const_cast<EngineHost*>(SlideChartEngineHost());
    const ChartThemeLookup scheme{SlideChartMapScheme, mapper};
    const ChartThemeLookup* previous = SlideChartSetSchemeLookup(mapper ? &scheme : nullptr);
    // The part is text: it ends at its first zero byte, which the loader puts after the bytes.
    const uint8_t* bytes = chart->chartPartBytes.data();
    const void* end = std::memchr(bytes, 0, chart->chartPartBytes.size());
    ChartMemoryInput input{bytes, 0,
                           end ? size_t(static_cast<const uint8_t*>(end) - bytes) : chart->chartPartBytes.size()};
    // A chart that does not read or draw leaves its frame empty; the slide draws on.
    (void)ChartDrawFromPart(canvas, ChartReadFromMemory, &input, static_cast<const EngineHost*>(chart->engineContext),
                            &view);
    SlideChartSetSchemeLookup(previous);
    return kQelOk;
}

}  // namespace vistrel
