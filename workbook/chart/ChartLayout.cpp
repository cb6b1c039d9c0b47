// The layout of a chart picture and the text services of the chart drawing.
#include "workbook/chart/ChartLayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/fonts/IQelFont.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/chart/ChartScaling.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"

namespace {

constexpr uint16_t kLayoutAutoText = 0x10;  // the title follows the data
constexpr uint16_t kLayoutShowValue = 0x04; // ... and shows a category rather than a name
// Longest automatic title taken from a category, without the terminator; ChartTitleText's buffer
// is one character larger.
constexpr uint32_t kLayoutDataLabelChars = 512;

// The chart font as the canvas takes it: the face, family class 3, size zoomed (at least a point,
// so that a tiny zoom still selects a font).
struct LayoutFont {
    VString face;
    FontDescription description;
};

// The description points at the face inside the same LayoutFont, so the two must stay together: a
// copied LayoutFont would still point at the first one's face, and the struct has to live until
// the canvas has taken the font.
QelError LayoutMakeFont(const ChartLayer* layer, int32_t size, bool bold, LayoutFont* font) {
    QelError e = font->face.SetBytes("Arial", 5, kVStringCp1252);
    if (e != kQelOk)
        return e;
    // The product is formed in 64 bits so that a large zoom cannot overflow before the division.
    // Size 12 at zoom 150 gives 18; size 8 at zoom 10 gives 0, which is raised to 1.
    int64_t points = int64_t(size) * layer->zoom / 100;
    points = points < 1 ? 1 : points > 4000 ? 4000 : points;
    font->description = FontDescription{};
    font->description.face = &font->face;
    font->description.script = kScriptLatin;
    font->description.familyClass = kFontClassSansSerif;
    font->description.sizeInTwips = int32_t(points); // points: the canvas's point selector reads it so
    font->description.bold = bold ? 1 : 0;
    font->description.italic = 0;
    font->description.widthScale = 1.0f;
    return kQelOk;
}

// Without a font manager all characters count as Latin, so a text is then drawn as a single run.
int32_t LayoutScriptOf(const ChartLayer* layer, WCHAR c) {
    return layer->fontManager ? layer->fontManager->GetScriptForChar(c) : kScriptLatin;
}

// Measures with whatever font the canvas has selected, so the caller selects one first. An empty
// text answers width 0 without asking the canvas.
QelError LayoutMeasure(ChartLayer* layer, const WCHAR* text, uint32_t* width) {
    *width = 0;
    VString s;
    QelError e = s.SetWide(text, kQelUnknown, kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const uint32_t n = WStrLen(text);
    return n ? layer->canvas->MeasureTextRange(&s, 0, n, width) : kQelOk;
}

// Font fitting: the largest size from start down to smallest at which the text is narrower than
// width and a line lower than height; smallest itself (unmeasured) when none fits before it.
QelError LayoutFitFont(ChartLayer* layer, int32_t start, int32_t smallest, int32_t width, int32_t height,
                       const WCHAR* text, int32_t* out) {
    int32_t s = start;
    for (;;) {
        QelError e = ChartSelectFont(layer, s, true);
        if (e != kQelOk)
            return e;
        uint32_t measured = 0;
        if ((e = LayoutMeasure(layer, text, &measured)) != kQelOk)
            return e;
        // Both limits are strict: a text exactly as wide as the room counts as too wide and the
        // next smaller size is tried.
        if (int64_t(measured) < width && ChartTextLineHeight(layer) < height) {
            *out = s;
            return kQelOk;
        }
        // From 12 down to 7, the sizes 12 to 8 are measured and 7 is answered untried. The canvas
        // then still has size 8 selected, so a caller that wants to measure at the answered size
        // must select it again.
        if (--s <= smallest) {
            *out = s;
            return kQelOk;
        }
    }
}

bool LayoutHasTitle(const ChartAxis* axis) {
    return axis && axis->title.text && axis->title.text[0];
}

// Writes up to maxLength characters plus the terminator, so out needs maxLength + 1 places.
// LayoutFormat differs: its size counts the terminator. A null text gives an empty string.
void LayoutCopy(WCHAR* out, const WCHAR* text, uint32_t maxLength) {
    uint32_t n = 0;
    for (; text && text[n] && n < maxLength; ++n)
        out[n] = text[n];
    out[n] = 0;
}

// ASCII formatting into a wide buffer of size characters.
void LayoutFormat(WCHAR* out, uint32_t size, const char* format, double value) {
    char buffer[64];
    // snprintf cuts at 63 characters and still terminates, so the copy below always finds an end.
    std::snprintf(buffer, sizeof buffer, format, value);
    uint32_t n = 0;
    for (; buffer[n] && n + 1 < size; ++n)
        out[n] = WCHAR(uint8_t(buffer[n]));
    out[n] = 0;
}

void LayoutNumberFormat(ChartLayer* layer, const WCHAR* code, double value, WCHAR* out, uint32_t maxLength) {
    WCHAR buffer[kNumberFormatOutChars + 1];
    // A missing lookup means the date system that is not 1904.
    const int is1904 =
        layer->lookups.dateSystem && layer->lookups.dateSystem(layer->lookups.document) == 1 ? 1 : 0;
    uint32_t n = NumberFormatFormat(value, is1904, layer->locale, code, buffer, nullptr);
    // The length is capped before it is used as an index, so that the terminator stays inside the
    // buffer.
    if (n > kNumberFormatOutChars)
        n = kNumberFormatOutChars;
    buffer[n] = 0;
    LayoutCopy(out, buffer, maxLength);
}

// The scale of one axis: minimum, maximum, major unit and pixels per unit.
void LayoutAxisScale(ChartLayer* layer, uint32_t type, double* minimum, double* maximum, double* major,
                     double* scale) {
    *minimum = *maximum = *major = 0;
    *scale = 1.0;
    // Without a model or such an axis the defaults above stand: an empty range and one pixel per
    // unit.
    ChartModel* model = layer->model;
    ChartAxis* axis = model ? ChartFindAxis(model, type) : nullptr;
    if (!axis)
        return;
    double low = 0, high = 0;
    ChartAxisDataRange(layer, type, &low, &high);
    const double r = (high - low) / high;
    // An axis starts at zero when the data spread over more than a fifth of their maximum, or not
    // at all. 50 to 100 gives r = 0.5 and starts at 0; 90 to 100 gives 0.1 and keeps 90; a lone
    // value 5 gives r = 0 and the range 0 to 5. With high at 0 the quotient is not finite, but low
    // is then not positive and stays.
    if ((r > 0.2 || r == 0) && low > 0)
        low = 0;
    const int32_t kind = ChartAxisValueKind(model, axis);
    const bool horizontal = ChartAxisIsHorizontal(layer, axis);
    double unit = axis->majorUnit;
    if (ChartAxisAutoMajorUnit(axis)) {
        // Aims at about five marks: the wanted unit is a fifth of the span, which the helper turns
        // into the unit used.
        const double u = ChartAxisNiceUnit(layer, axis, (high - low) * 0.2, high - low);
        // A unit stored with its automatic bit set is the computed one; a hostile stored unit with
        // the bit clear is only replaced for this drawing.
        if (axis->scaleFlags & 0x08)
            axis->majorUnit = u;
        unit = u;
        // The room comes from the plot rectangle, so the plot has to be laid out before the scales
        // are worked out.
        const double room = horizontal ? layer->plot.width : layer->plot.height;
        const double span = high - low;
        if (kind != kChartKindCategory && room > 0 && u > 0 && std::isfinite(u) && span != 0 &&
            std::isfinite(span)) {
            // Units grow until the marks lie 30 pixels apart. A unit tiny against the span would
            // take a very long walk: after a thousand steps the count is worked out at once.
            uint32_t steps = 0;
            // room / (span / unit) is the distance between two marks in pixels. With 200 pixels, a
            // span of 100 and u = 10 the marks lie 20 apart; one step makes the unit 20 and the
            // distance 40, which ends the walk.
            while (std::fabs(room / (span / unit)) < 30 && steps < 1000) {
                unit += u;
                ++steps;
            }
            if (std::fabs(room / (span / unit)) < 30)
                unit = u * std::ceil(30 * std::fabs(span) / (room * u));
        }
    }
    // A zero, negative or non-finite unit would spoil the divisions below, so the ends of the
    // range then stay as the data gave them.
    const bool roundable = unit > 0 && std::isfinite(unit);
    if (ChartAxisAutoMinimum(axis) && roundable)
        low = unit * (low < 0 ? std::floor(low / unit) : std::ceil(low / unit));
    if (ChartAxisAutoMaximum(axis) && roundable) {
        // A non-category axis gets one unit of headroom above the data. With unit 20 a maximum of
        // 95 gives 5.75, rounded up to 6, so the axis ends at 120. Categories are rounded without
        // it, and a maximum below zero ends at 0.
        const double e = kind != kChartKindCategory && high != 0 ? 1 : 0;
        const double q = high / unit + e;
        high = unit * (high < 0 ? std::floor(q) : std::ceil(q));
        if (high < 0)
            high = 0;
    }
    *minimum = low;
    *maximum = high;
    *major = unit;
    // A range this narrow would make the scale infinite or enormous; it stays 1.0, while the
    // minimum, maximum and unit are already handed out.
    if (std::fabs(high - low) < 0.000001)
        return;
    // In a sideways chart the two axes change places, so the value axis is spread over the plot's
    // width. 400 pixels for values 0 to 8 give 50 pixels per unit.
    const bool sideways = model->flags & kChartHorizontal;
    if (type == kChartAxisCategory)
        *scale = (sideways ? layer->plot.height : layer->plot.width) / (high - low);
    else if (type == kChartAxisValue)
        *scale = (sideways ? layer->plot.width : layer->plot.height) / (high - low);
}

// The widest tick label of the axis that runs up the side of the plot (0 without one).
QelError LayoutWidestVerticalLabel(ChartLayer* layer, int32_t* out) {
    *out = 0;
    ChartModel* model = layer->model;
    ChartAxis* axis = ChartFindAxis(model, kChartAxisCategory);
    // The category axis is taken unless it lies flat; then the value axis is the one up the side.
    if (axis && ChartAxisIsHorizontal(layer, axis))
        axis = ChartFindAxis(model, kChartAxisValue);
    if (!axis || model->series.count == 0)
        return kQelOk;
    // Works from the raw data range because the scales do not exist yet: they need the plot's
    // width, which in turn depends on the width found here.
    double low = 0, high = 0;
    ChartAxisDataRange(layer, axis->type, &low, &high);
    // A reversed or non-finite range has no labels to measure and would upset the counting loop
    // below, so it answers width 0 and no error.
    if (low > high || !std::isfinite(low) || !std::isfinite(high))
        return kQelOk;
    QelError e = ChartSelectFont(layer, layer->labelFontSize, false);
    if (e != kQelOk)
        return e;
    uint32_t widest = 0;
    // Keeps the largest width seen; a failed measurement leaves it unchanged and its error ends
    // the measuring.
    auto measure = [&](const WCHAR* text) {
        uint32_t w = 0;
        QelError m = LayoutMeasure(layer, text, &w);
        if (m == kQelOk && w > widest)
            widest = w;
        return m;
    };
    WCHAR text[kChartLabelChars + 1];
    if (ChartAxisValueKind(model, axis) == kChartKindCategory) {
        // The labels are consecutive whole numbers; the last one is the widest whatever the cap.
        uint32_t n = 0;
        for (double v = low; v <= high && n < kChartMaxMarksPerAxis && e == kQelOk; v += 1, ++n) {
            ChartFormatWhole(v, text, kChartLabelChars + 1);
            e = measure(text);
        }
        if (e == kQelOk && n == kChartMaxMarksPerAxis) {
            ChartFormatWhole(high, text, kChartLabelChars + 1);
            e = measure(text);
        }
    } else {
        // Just the two ends of the data range are measured here; they stand for the labels in
        // between.
        ChartSeries* first = ChartGetSeries(model, 0);
        ChartAxisLabelText(layer, first, axis, low, text);
        e = measure(text);
        if (e == kQelOk) {
            ChartAxisLabelText(layer, first, axis, low + (high - low), text);
            e = measure(text);
        }
    }
    *out = widest > INT32_MAX ? INT32_MAX : int32_t(widest);
    return e;
}

// Works in the chart rectangle held by the layer at the moment of the call, which ChartLayerLayout
// narrows beforehand to leave room for the legend.
QelError LayoutRectangles(ChartLayer* layer, int32_t titleLine) {
    ChartModel* model = layer->model;
    const int32_t cx = layer->chartX, cy = layer->chartY, cw = layer->chartWidth, ch = layer->chartHeight;
    const int32_t a = titleLine;
    QelError e = ChartSelectFont(layer, layer->labelFontSize, true);
    if (e != kQelOk)
        return e;
    const int32_t b = ChartTextLineHeight(layer);
    const int32_t fifth = ChartTruncate(0.2 * ch);
    // h is the general gap: half a label line plus one, but no more than a fifth of the chart's
    // height, so that small pictures are not all margin. A line of 16 in a height of 300 gives 9.
    const int32_t h = b / 2 + 1 < fifth ? b / 2 + 1 : fifth;
    if (model->type == kChartPie) {
        // A pie gets the largest square that fits under the title, centred across the chart. With
        // a 400 by 300 chart and a title line of 18, d is 300 - 39 = 261, placed 69 pixels in and
        // 36 down.
        int32_t d = ch - (2 * a + 3) < cw ? ch - (2 * a + 3) : cw;
        if (d < 0)
            d = 0;
        layer->inner = CanvasRect{cx + (cw - d) / 2, cy + 2 * a, d, d};
        layer->plot = layer->inner;
        return kQelOk;
    }
    CanvasRect in{cx, cy + a + h, cw, ch - h - a};
    static constexpr uint32_t kTypes[2] = {kChartAxisCategory, kChartAxisValue};
    for (uint32_t type : kTypes) {
        const ChartAxis* axis = ChartFindAxis(model, type);
        if (!LayoutHasTitle(axis))
            continue;
        if ((e = ChartSelectFont(layer, layer->axisTitleFontSize, true)) != kQelOk)
            return e;
        // A title under a flat axis takes its line from the bottom, so the height alone shrinks. A
        // title beside an upright axis takes it from the left, so the left edge moves in by the
        // same amount and the right edge stays.
        const int32_t t = ChartTextLineHeight(layer) + 2;
        if (ChartAxisIsHorizontal(layer, axis)) {
            in.height -= t;
        } else {
            in.x += t;
            in.width -= t;
        }
    }
    int32_t widest = 0;
    if ((e = LayoutWidestVerticalLabel(layer, &widest)) != kQelOk)
        return e;
    layer->inner = in;
    // The side labels and one gap lie left of the plot, two gaps right of it, and a gap and a
    // label line below. With a width of 400, labels 30 wide and h = 9 the plot starts 39 pixels in
    // and is 343 wide, which leaves 18 on the right.
    layer->plot = CanvasRect{in.x + widest + h, in.y, in.width - 3 * h - widest, in.height - h - b};
    // A picture too small for its labels gets an empty plot rather than one of negative size.
    if (layer->plot.width < 0)
        layer->plot.width = 0;
    if (layer->plot.height < 0)
        layer->plot.height = 0;
    return kQelOk;
}

} // namespace

void ChartFormatWhole(double value, WCHAR* out, uint32_t size) {
    const double t = std::trunc(value);
    // Truncating -0.4 gives negative zero, which printf would show as "-0"; the comparison with 0
    // replaces it, so the label reads "0".
    if (t >= -2147483648.0 && t <= 2147483647.0)
        LayoutFormat(out, size, "%.0f", t == 0 ? 0.0 : t);
    else
        LayoutFormat(out, size, "%.0f", t); // beyond 32 bits from the double itself
}

// The selection stays on the canvas and governs the measurements that follow, so each measuring
// step in the layout selects its font just before. Whether the canvas found an exact match is
// ignored.
QelError ChartSelectFont(ChartLayer* layer, int32_t size, bool bold) {
    if (!layer->canvas)
        return generalErrInvalidParameter;
    LayoutFont font;
    QelError e = LayoutMakeFont(layer, size, bold, &font);
    if (e != kQelOk)
        return e;
    uint8_t exact = 0;
    return layer->canvas->SelectFontInPoints(&font.description, &exact);
}

// Draws a text of one script in a single call, and a mixed one character by character, selecting
// the font anew for each character's script. An empty text draws nothing and leaves the canvas
// colour and font as they were.
QelError ChartDrawText(ChartLayer* layer, const WCHAR* text, const ChartColor& color, int32_t x, int32_t y,
                       int32_t size, bool bold) {
    if (!layer->canvas)
        return generalErrInvalidParameter;
    const uint32_t n = WStrLen(text);
    if (n == 0)
        return kQelOk;
    ICanvas* canvas = layer->canvas;
    ChartCanvasSetColor(canvas, color);
    LayoutFont font;
    QelError e = LayoutMakeFont(layer, size, bold, &font);
    if (e != kQelOk)
        return e;
    const int32_t script = LayoutScriptOf(layer, text[0]);
    bool oneScript = true;
    // The scan stops at the first character whose script differs from that of the first one.
    for (uint32_t i = 1; i < n && oneScript; ++i)
        oneScript = LayoutScriptOf(layer, text[i]) == script;
    uint8_t exact = 0;
    if (oneScript) {
        font.description.script = script;
        if ((e = canvas->SelectFontInPoints(&font.description, &exact)) != kQelOk)
            return e;
        VString s;
        if ((e = s.SetWide(text, n, kVStringUtf16LE)) != kQelOk)
            return e;
        const CanvasPoint at{x, y};
        return canvas->DrawTextRange(&s, 0, n, &at);
    }
    for (uint32_t i = 0; i < n; ++i) {
        font.description.script = LayoutScriptOf(layer, text[i]);
        if ((e = canvas->SelectFontInPoints(&font.description, &exact)) != kQelOk)
            return e;
        int32_t width = 0;
        if ((e = canvas->GetCharWidth(text[i], &width)) != kQelOk)
            return e;
        const CanvasPoint at{x, y};
        if ((e = canvas->DrawCharAt(text[i], &at)) != kQelOk)
            return e;
        // Moves on by the width of the character just drawn. The sum is formed in double so that
        // the addition cannot overflow a 32-bit integer.
        x = ChartTruncate(double(x) + width);
    }
    return kQelOk;
}

// Alignment 1 centres the text on x, 2 ends it at x, and other values start it there. A maxWidth
// of 0 means no limit; otherwise a text that is too wide is shortened and ends in three dots.
QelError ChartDrawTextAligned(ChartLayer* layer, const WCHAR* text, int32_t x, int32_t y, int32_t size,
                              uint32_t alignment, uint32_t maxWidth) {
    if (!layer->canvas)
        return generalErrInvalidParameter;
    const uint32_t n = WStrLen(text);
    if (n == 0)
        return kQelOk;
    // The measuring needs the size and weight that ChartDrawText is given below, or the cut and
    // the alignment would not match what is drawn.
    QelError e = ChartSelectFont(layer, size, false);
    if (e != kQelOk)
        return e;
    ICanvas* canvas = layer->canvas;
    VString s;
    if ((e = s.SetWide(text, n, kVStringUtf16LE)) != kQelOk)
        return e;
    if (maxWidth) {
        uint32_t fit = 0;
        if ((e = canvas->FitTextInWidth(&s, 0, maxWidth, &fit)) != kQelOk)
            return e;
        if (fit < n) {
            VString dots;
            uint32_t dotsWidth = 0;
            if ((e = dots.SetWide(u"...", 3, kVStringUtf16LE)) != kQelOk ||
                (e = canvas->MeasureTextRange(&dots, 0, 3, &dotsWidth)) != kQelOk)
                return e;
            // The kept part has to fit beside the dots: with a limit of 100 and dots 9 wide it
            // gets 91. When the dots alone fill the limit, keep stays 0 and just the dots are
            // drawn.
            uint32_t keep = 0;
            if (dotsWidth < maxWidth &&
                (e = canvas->FitTextInWidth(&s, 0, maxWidth - dotsWidth, &keep)) != kQelOk)
                return e;
            if (keep > n)
                keep = n;
            VString cut;
            if ((e = cut.SetWide(text, keep, kVStringUtf16LE)) != kQelOk ||
                (e = cut.Append(&dots)) != kQelOk || (e = s.Assign(&cut)) != kQelOk)
                return e;
        }
    }
    // Two bytes per UTF-16 unit. The length and the width are taken after the cut, so the
    // alignment goes by the text that is shown.
    const uint32_t length = s.GetByteLength() / 2;
    uint32_t width = 0;
    if ((e = canvas->MeasureTextRange(&s, 0, length, &width)) != kQelOk)
        return e;
    // width is unsigned, so the subtraction is done in double: a text that begins left of 0 gets a
    // negative x instead of wrapping round.
    if (alignment == 1)
        x = ChartTruncate(double(x) - width / 2);
    else if (alignment == 2)
        x = ChartTruncate(double(x) - width);
    // ChartDrawText finds the end of its text by the terminator, so it is given its own copy of
    // exactly this length, which is freed below whether or not the drawing succeeds.
    WCHAR* wide = WStrDupN(s.GetWideText(), length);
    if (!wide)
        return generalErrMemoryError;
    e = ChartDrawText(layer, wide, ChartColorMake(255, 0, 0, 0), x, ChartTruncate(double(y) + size), size,
                      false);
    EngineFree(wide);
    return e;
}

// Stacks the characters downwards, one per line step and each centred on x. Alignment 1 centres
// the column on y and 2 ends it there; a maxHeight of 0 means no limit.
QelError ChartDrawTextVertical(ChartLayer* layer, const WCHAR* text, int32_t x, int32_t y, int32_t size,
                               uint32_t alignment, uint32_t maxHeight) {
    ICanvas* canvas = layer->canvas;
    if (!canvas)
        return generalErrInvalidParameter;
    LayoutFont font;
    QelError e = LayoutMakeFont(layer, size, false, &font);
    if (e != kQelOk)
        return e;
    uint8_t exact = 0;
    if ((e = canvas->SelectFontInPoints(&font.description, &exact)) != kQelOk)
        return e;
    int16_t ascent = 0, descent = 0, height = 0;
    uint8_t available = 0;
    if ((e = canvas->GetFontInPoints(nullptr, &ascent, &descent, &height, &available)) != kQelOk)
        return e;
    // One character per line step; a font that reports no height still steps a pixel.
    const int32_t f = height - 1 >= 1 ? height - 1 : 1;
    uint32_t n = WStrLen(text);
    bool cut = false;
    // A column that is too tall gives up characters for three dots set at half steps. With f = 14,
    // ten characters and a limit of 100, g is 21 and (100 - 21) / 14 leaves 5 characters. If the
    // dots alone fill the limit no character is kept.
    if (maxHeight && int64_t(maxHeight) < int64_t(n) * f) {
        const int64_t g = f / 2 * 3;
        n = g < int64_t(maxHeight) ? uint32_t((int64_t(maxHeight) - g) / f) : 0;
        cut = true;
    }
    ChartCanvasSetColor(canvas, ChartColorMake(255, 0, 0, 0));
    // The position is kept in 64 bits, as a long text times the line step may exceed 32.
    int64_t at = y;
    if (alignment == 1)
        at -= int64_t(f) * n / 2;
    else if (alignment == 2)
        at -= int64_t(f) * n;
    for (uint32_t i = 0; i < n; ++i) {
        font.description.script = LayoutScriptOf(layer, text[i]);
        if ((e = canvas->SelectFontInPoints(&font.description, &exact)) != kQelOk)
            return e;
        int32_t w = 0;
        if ((e = canvas->GetCharWidth(text[i], &w)) != kQelOk)
            return e;
        const CanvasPoint p{x - w / 2, ChartTruncate(double(at))};
        if ((e = canvas->DrawCharAt(text[i], &p)) != kQelOk)
            return e;
        at += f;
    }
    if (cut) {
        // The loop has already stepped a full line past the last character; half of that is taken
        // back so that the dots follow closely.
        if (at >= f)
            at -= f / 2;
        // n is now smaller than the text's length, so text[n] is the first character left out; the
        // dots are drawn in its script.
        font.description.script = LayoutScriptOf(layer, text[n]);
        if ((e = canvas->SelectFontInPoints(&font.description, &exact)) != kQelOk)
            return e;
        int32_t w = 0;
        if ((e = canvas->GetCharWidth(u'.', &w)) != kQelOk)
            return e;
        for (int i = 0; i < 3; ++i) {
            const CanvasPoint p{x - w / 2, ChartTruncate(double(at))};
            if ((e = canvas->DrawCharAt(u'.', &p)) != kQelOk)
                return e;
            at += f / 2;
        }
    }
    return kQelOk;
}

// out needs kChartLabelChars + 1 places and is emptied first, so a missing model or axis gives an
// empty label. The cases are tried in order: category names, percentages, whole numbers, then real
// numbers.
void ChartAxisLabelText(ChartLayer* layer, ChartSeries* series, ChartAxis* axis, double value, WCHAR* out) {
    out[0] = 0;
    ChartModel* model = layer->model;
    if (!model || !axis)
        return;
    if (series && series->textCategories && axis->type == kChartAxisCategory) {
        const ChartValueList* list = ChartSeriesFindValueList(series, kChartCategories);
        // The value serves as a zero-based index into the categories. The range check comes before
        // the cast, since converting a negative or too large double to uint32_t is undefined. A
        // position outside the list, or one without text, keeps an empty label.
        if (list && value >= 0 && value < list->values.count) {
            const Value* v = ChartListValue(list, uint32_t(value));
            if (v && v->type == kValueText)
                LayoutCopy(out, v->text, kChartLabelChars);
        }
        return;
    }
    if ((model->flags & kChartPercent) && axis->type == kChartAxisValue) {
        ChartFormatWhole(value, out, kChartLabelChars + 1);
        const uint32_t n = WStrLen(out);
        // The sign is added only where it and a new terminator still fit.
        if (n < kChartLabelChars) {
            out[n] = u'%';
            out[n + 1] = 0;
        }
        return;
    }
    const int32_t kind = ChartAxisValueKind(model, axis);
    if (kind == kChartKindCategory || kind == kChartKindWhole) {
        double v = std::trunc(value);
        // Category positions count from 0 but are shown from 1, so position 0 reads "1". In a
        // scatter chart this axis carries real x values, which are not shifted.
        if (axis->type == kChartAxisCategory && model->type != kChartScatter)
            v += 1;
        ChartFormatWhole(v, out, kChartLabelChars + 1);
        return;
    }
    ChartRealLabelText(layer, axis, value, out);
}

void ChartRealLabelText(ChartLayer* layer, const ChartAxis* axis, double value, WCHAR* out) {
    if (axis && axis->numberFormat) {
        LayoutNumberFormat(layer, axis->numberFormat, value, out, kChartLabelChars);
        return;
    }
    if (!std::isfinite(value)) {
        LayoutFormat(out, kChartLabelChars + 1, "%.2f", value);
        return;
    }
    // Large values switch to two significant digits: 250000 reads "2.5e+05", while 100000 itself
    // still takes the branch below.
    if (std::fabs(value) > 100000) {
        LayoutFormat(out, kChartLabelChars + 1, "%.2g", value);
        return;
    }
    const double whole = std::trunc(value);
    const double fraction = value - whole;
    // The fraction is dropped when it is under a twentieth of the whole part: 20.4 reads "20", but
    // 2.4 reads "2.40". The test for 0 avoids a division by zero and gives 0.5 as "0.50".
    if (whole != 0 && std::fabs(fraction / whole) < 0.05)
        ChartFormatWhole(whole, out, kChartLabelChars + 1);
    else
        LayoutFormat(out, kChartLabelChars + 1, "%.2f", value);
}

// A cell value, where there is one, takes precedence over number; without one number is formatted.
// out needs maxLength + 1 places.
void ChartDataLabelText(ChartLayer* layer, ChartSeries* series, uint32_t axisType, const Value* value,
                        double number, uint32_t maxLength, WCHAR* out) {
    out[0] = 0;
    ChartModel* model = layer->model;
    if (!model)
        return;
    ChartAxis* axis = ChartFindAxis(model, axisType);
    // Without such an axis the number is shown as a whole number, like a category.
    const int32_t kind = axis ? ChartAxisValueKind(model, axis) : kChartKindCategory;
    if (value) {
        if (value->type == kValueInt) {
            number = value->integer;
        } else if (value->type == kValueNumber) {
            number = value->number;
        } else {
            // Text is copied just for a series with text categories; for other series, and for the
            // remaining value types, the label stays empty.
            if (value->type == kValueText && series && series->textCategories)
                LayoutCopy(out, value->text, maxLength);
            return;
        }
    }
    if (axis && axis->numberFormat)
        LayoutNumberFormat(layer, axis->numberFormat, number, out, maxLength);
    else if (kind == kChartKindCategory || kind == kChartKindWhole)
        ChartFormatWhole(number, out, maxLength + 1);
    else
        LayoutFormat(out, maxLength + 1, "%.2f", number);
}

// Answers a new pool string that the caller frees with EngineFree. A null *out together with
// success means that the chart has no title, so callers test both.
QelError ChartTitleText(ChartLayer* layer, const ChartText* title, WCHAR** out) {
    *out = nullptr;
    ChartModel* model = layer->model;
    if (!model || !title)
        return kQelOk;
    const WCHAR* source = title->text;
    WCHAR buffer[kLayoutDataLabelChars + 1];
    if (title->options & kLayoutAutoText) {
        // An automatic title needs a first series to follow. Without one the error goes up through
        // ChartLayerLayout and ends the whole layout.
        if (model->series.count == 0)
            return generalErrUnknownError;
        ChartSeries* first = ChartGetSeries(model, 0);
        if (title->options & kLayoutShowValue) {
            const ChartValueList* categories = ChartSeriesFindValueList(first, kChartCategories);
            if (categories) {
                // If the list has no value at its first place, the 1.0 is formatted instead, in
                // line with the "1" used when there are no categories at all.
                ChartDataLabelText(layer, first, kChartAxisCategory, ChartListValue(categories, 0), 1.0,
                                   kLayoutDataLabelChars, buffer);
                source = buffer;
            } else {
                source = u"1";
            }
        } else {
            source = first->name.text;
        }
    }
    if (!source)
        return kQelOk;
    *out = WStrDup(source);
    return *out ? kQelOk : generalErrMemoryError;
}

// Everything here derives from the plot rectangle and the data, so it has to run again whenever
// the plot changes size, as it does after the 3-D correction.
void ChartLayerScales(ChartLayer* layer) {
    LayoutAxisScale(layer, kChartAxisCategory, &layer->xMinimum, &layer->xMaximum, &layer->xMajorUnit,
                    &layer->xScale);
    LayoutAxisScale(layer, kChartAxisValue, &layer->yMinimum, &layer->yMaximum, &layer->yMajorUnit,
                    &layer->yScale);
    // The minimum's distance from zero in pixels: a minimum of 10 at 5 pixels per unit gives 50.
    layer->xOriginOffset = ChartTruncate(layer->xMinimum * layer->xScale);
    layer->yOriginOffset = ChartTruncate(layer->yMinimum * layer->yScale);
}

// Shrinks the tick labels from size 8 in proportion to the room between two marks, but not below
// 4. Reads the y scale and the plot, so ChartLayerScales must have run.
QelError ChartFitTickLabels(ChartLayer* layer, ChartAxis* axis) {
    if (!axis)
        return kQelOk;
    layer->tickLabelFontSize = 8;
    QelError e = ChartSelectFont(layer, 8, false);
    if (e != kQelOk)
        return e;
    ChartModel* model = layer->model;
    const double range = layer->yMaximum - layer->yMinimum;
    double a = 0, b = 0;
    if (ChartAxisIsHorizontal(layer, axis)) {
        if (model->series.count == 0)
            return kQelOk;
        double values[kChartMaxMarksPerAxis];
        const uint32_t n = ChartScaleValues(layer->yMinimum, layer->yMaximum, layer->yMajorUnit, values);
        ChartSeries* first = ChartGetSeries(model, 0);
        WCHAR text[kChartLabelChars + 1];
        uint32_t widest = 0;
        for (uint32_t i = 0; i < n; ++i) {
            ChartAxisLabelText(layer, first, axis, values[i], text);
            uint32_t w = 0;
            if ((e = LayoutMeasure(layer, text, &w)) != kQelOk)
                return e;
            if (w > widest)
                widest = w;
        }
        b = widest;
        // Room per label along the axis, with a twentieth kept free: a plot 300 wide, a range of
        // 100 and a unit of 20 give 0.95 * 300 / 5 = 57 pixels.
        a = 0.95 * layer->plot.width / (range / layer->yMajorUnit);
        // Written as a negation so that a NaN, from an empty range or unit, also becomes 1.
        if (!(a >= 1))
            a = 1;
        a = std::trunc(a);
    } else {
        b = ChartTextLineHeight(layer);
        // Both are divisors further down, so a zero is answered as an error.
        if (b == 0 || layer->yMajorUnit == 0)
            return generalErrUnknownError;
        a = std::trunc(layer->plot.height / (range / layer->yMajorUnit));
    }
    if (a < b) {
        // Marks 12 pixels apart with labels that need 16 give 8 * 12 / 16 = 6.
        const float size = 8.0f * float(a) / float(b);
        layer->tickLabelFontSize = size > 4 ? ChartTruncate(size) : 4;
    }
    return kQelOk;
}

namespace {

// The legend a slide's chart draws: one entry per legend name (a square in its colour and the name),
// down a column beside the chart ('r', 'l') or along a row above or below it ('t', 'b'). Its box is
// taken from the chart's rectangle before the other parts are laid out.
QelError LayoutLegend(ChartLayer* layer, CanvasRect* rest) {
    // Cleared first, so that a box from an earlier layout does not remain when this chart gets no
    // legend.
    layer->legend = CanvasRect{};
    const uint8_t position = layer->model->legendPosition;
    if (!layer->namedCategories || position == 0)
        return kQelOk;
    ChartLegendList list{};
    QelError e = ChartLayerGetLegendEntries(layer, &list);
    if (e != kQelOk || list.count == 0)
        return e;
    if ((e = ChartSelectFont(layer, layer->labelFontSize, false)) == kQelOk) {
        const int32_t line = ChartTextLineHeight(layer);
        int32_t widest = 0, total = 0;
        for (uint16_t k = 0; k < list.count && e == kQelOk; ++k) {
            uint32_t w = 0;
            e = LayoutMeasure(layer, list.names[k], &w);
            // An entry is a square one line wide, half a line of gap and the name. With a line of
            // 16, names 40 and 60 wide make entries of 64 and 84. A column is then 84 + 16 = 100
            // wide and 48 high; a row is 64 + 84 plus three lines, 196 wide and 32 high.
            const int32_t entry = line + line / 2 + int32_t(w);
            widest = entry > widest ? entry : widest;
            total += entry + line;
        }
        const bool column = position == 'r' || position == 'l';
        const int32_t width = column ? widest + line : total + line;
        const int32_t height = column ? list.count * line + line : 2 * line;
        // A legend that would take more than a third of the chart is left out.
        if (e == kQelOk && (column ? width * 3 <= rest->width : height * 3 <= rest->height)) {
            CanvasRect& box = layer->legend;
            // Starts as a column at the left, centred in height; the lines below move it to the
            // right or replace it with a centred row. A position other than 'r', 'l' and 't' is
            // laid out as a row at the bottom.
            box = CanvasRect{rest->x, rest->y + (rest->height - height) / 2, width, height};
            if (position == 'r')
                box.x = rest->x + rest->width - width;
            if (!column)
                box = CanvasRect{rest->x + (rest->width - width) / 2,
                                 position == 't' ? rest->y : rest->y + rest->height - height, width, height};
            if (column) {
                // The space is taken off the remaining rectangle. For a legend at the left or top
                // its origin also moves, so that the chart begins after the box.
                rest->width -= width;
                rest->x += position == 'l' ? width : 0;
            } else {
                rest->height -= height;
                rest->y += position == 't' ? height : 0;
            }
        }
    }
    // Reached after a failed selection or measurement too, so the names are released on those
    // paths as well.
    ChartLegendListFree(&list);
    return e;
}

} // namespace

QelError ChartMeasureText(ChartLayer* layer, const WCHAR* text, uint32_t* width) {
    return LayoutMeasure(layer, text, width);
}

// The order matters: font sizes come first, since the line heights decide the rectangles; then the
// legend, the rectangles, the scales that need the plot, the tick labels that need the scales, and
// last the 3-D correction. The canvas must be set, because the texts are measured on it.
QelError ChartLayerLayout(ChartLayer* layer) {
    ChartModel* model = layer->model;
    if (!model || !layer->canvas)
        return generalErrInvalidParameter;
    const int32_t cw = layer->chartWidth, ch = layer->chartHeight;
    WCHAR* title = nullptr;
    QelError e = ChartTitleText(layer, &model->title, &title);
    if (e != kQelOk)
        return e;
    layer->titleFontSize = 12;
    if (title) {
        e = LayoutFitFont(layer, 12, 7, cw, ch / 4, title, &layer->titleFontSize);
        // Freed before the error is looked at, so that a failed fit does not leak the title.
        EngineFree(title);
        if (e != kQelOk)
            return e;
    }
    const int32_t fifth = ChartTruncate(0.2 * ch);
    int32_t categoryTitle = 10, valueTitle = 10;
    ChartAxis* category = ChartFindAxis(model, kChartAxisCategory);
    if (category) {
        if (LayoutHasTitle(category) &&
            (e = LayoutFitFont(layer, 10, 7, cw, fifth, category->title.text, &categoryTitle)) != kQelOk)
            return e;
        if ((category->tickFlags & 0x10) &&
            (e = LayoutFitFont(layer, 9, 4, cw, fifth, u"10", &layer->labelFontSize)) != kQelOk)
            return e;
    }
    ChartAxis* value = ChartFindAxis(model, kChartAxisValue);
    if (LayoutHasTitle(value) &&
        (e = LayoutFitFont(layer, 10, 7, cw, fifth, value->title.text, &valueTitle)) != kQelOk)
        return e;
    // Both axis titles are drawn in one size, the smaller of the two fits. An axis without a title
    // counts as 10 and so does not lower it.
    layer->axisTitleFontSize = categoryTitle < valueTitle ? categoryTitle : valueTitle;
    // The fits above leave other sizes selected, so the title font is chosen again before its line
    // is measured. Without a title the line of size 12 is still reserved.
    if ((e = ChartSelectFont(layer, layer->titleFontSize, true)) != kQelOk)
        return e;
    const int32_t titleLine = ChartTextLineHeight(layer);
    // The other parts are laid out in what the legend leaves of the chart; the title stays centred on the
    // whole chart.
    const CanvasRect whole{layer->chartX, layer->chartY, layer->chartWidth, layer->chartHeight};
    CanvasRect rest = whole;
    if ((e = LayoutLegend(layer, &rest)) != kQelOk)
        return e;
    auto setChart = [layer](const CanvasRect& r) {
        layer->chartX = r.x;
        layer->chartY = r.y;
        layer->chartWidth = r.width;
        layer->chartHeight = r.height;
    };
    // LayoutRectangles reads the chart rectangle from the layer, so the reduced one is put there
    // for the call. The whole one goes back before the error check, so a failure cannot leave the
    // chart shrunken.
    setChart(rest);
    e = LayoutRectangles(layer, titleLine);
    setChart(whole);
    if (e != kQelOk)
        return e;
    ChartLayerScales(layer);
    if ((e = ChartFitTickLabels(layer, model->type == kChartScatter ? category : value)) != kQelOk)
        return e;
    if ((model->flags & kChart3D) && model->type != kChartPie) {
        // The margin kept free around the extrusion: a third of the title line plus one, at most a
        // fifth of the inner height. A title line of 18 gives 7.
        const int32_t g0 = titleLine / 3 + 1, g1 = ChartTruncate(0.2 * layer->inner.height);
        const int32_t g = g0 < g1 ? g0 : g1;
        // The depth has to be known before the corner is projected. The plot's top right corner at
        // full depth is the point tested against the chart's right and upper limits.
        ChartComputeDepth(layer);
        CanvasPoint corner{};
        ChartProject(&layer->projector, layer->plot.x + layer->plot.width, layer->plot.y, layer->depth,
                     &corner);
        bool changed = false;
        const int64_t right = int64_t(layer->chartX) + cw - g;
        if (corner.x > right) {
            // With the chart at 0, a width of 400 and g = 7 the limit is 393; a corner at 405
            // makes the plot and the inner rectangle 12 narrower.
            const int32_t excess = ChartTruncate(double(corner.x - right));
            layer->plot.width -= excess;
            layer->inner.width -= excess;
            changed = true;
        }
        const int64_t top = int64_t(layer->chartY) + g + titleLine;
        if (corner.y < top) {
            const int32_t excess = ChartTruncate(double(top - corner.y));
            // The top moves down by as much as the height shrinks, so the bottom edge, where the
            // axis labels hang, stays in place.
            layer->plot.y += excess;
            layer->inner.y += excess;
            layer->plot.height -= excess;
            layer->inner.height -= excess;
            changed = true;
        }
        if (layer->plot.width < 0)
            layer->plot.width = 0;
        if (layer->plot.height < 0)
            layer->plot.height = 0;
        // The pixels per unit were computed for the larger plot and would draw past the new one.
        if (changed)
            ChartLayerScales(layer);
    }
    return kQelOk;
}
