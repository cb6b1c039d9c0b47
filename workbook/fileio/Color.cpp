// Colour routines of the Open XML formats: HSL arithmetic, SpreadsheetML attributes and palette,
// DrawingML colour elements and modifiers over the pull tokenizer.
#include "workbook/fileio/Color.h"

#include <cstring>
#include <string_view>

#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/XmlQuery.h"

namespace {

// Lengths are compared first, so a:lum does not match a:lumMod and memcmp stays within both texts.
// The prefix is part of the name, so a: has to be written exactly so in the document.
inline bool ColorTagIs(const XmlToken* token, const char* name) {
    size_t n = strlen(name);
    return token->textLength == n && memcmp(token->text, name, n) == 0;
}

inline bool ColorIsElementTag(const XmlToken* token) {
    return token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement;
}

// The highest byte goes to bytes[0] and the colour channels follow: FF336699 gives 255, 0x33,
// 0x66, 0x99. Six digits, as in 336699, leave bytes[0] at 0.
inline ChartColor ColorFromHexValue(const char* text) {
    uint32_t v = CStrToLong(text, nullptr, 16);
    return ChartColorMake(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

inline double ColorClampUnit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Skips the element whose start tag token holds (an element written with its own end tag counts
// as its empty form, so whatever acts on the tag has acted).
uint32_t ColorSkipIfOpen(XmlTokenizer* tokenizer, const XmlToken* token) {
    // An empty element has no content or end tag to read past; skipping there would swallow what
    // follows it.
    return token->kind == kXmlTokenStartTag ? XmlTokenizerSkipElement(tokenizer, nullptr, nullptr) : 0;
}

// Adds one colour to an array the caller owns through three pointers. Capacity goes 16, 32, 64 and
// so on, and the caller's pointer and counters change only once the larger block has been
// obtained.
QelError ColorAppendToPalette(XlsxColorSource* list, ChartColor color) {
    if (!list || !list->palette || !list->paletteCapacity || !list->paletteCount) return generalErrNULLPointer;
    uint32_t count = *list->paletteCount;
    if (count == *list->paletteCapacity) {
        // Keeps the doubled capacity well inside 32 bits.
        if (count > 0x0FFFFFFF) return generalErrMemoryError;
        uint32_t capacity = count ? count * 2 : 16;
        auto* grown = static_cast<CellColor*>(EngineRealloc(*list->palette, size_t(capacity) * sizeof(CellColor)));
        if (!grown) return generalErrMemoryError;
        *list->palette = grown;
        *list->paletteCapacity = capacity;
    }
    (*list->palette)[count] = color;
    *list->paletteCount = count + 1;
    return kQelOk;
}

// Without a val attribute the caller's colour is left as it was.
QelError ColorReadDmlSrgb(XmlTokenizer* tokenizer, XmlToken* token, const char* element, ChartColor* color) {
    const char* val = XmlElementGetAttribute(token, "val");
    if (!val) return generalErrItemNotFound;
    *color = ColorFromHexValue(val);
    return ColorApplyDmlModifiers(tokenizer, token, element, color);
}

} // namespace

// Gives hue in degrees from 0 up to 360, saturation and lightness from 0 to 1; bytes[0] is not
// used. For 255, 128, 0 red is the maximum, hue is 60 * 0.502 = 30.1, lightness 0.5 and saturation
// 1.
void ColorRgbToHsl(const ChartColor* color, ColorHsl* hsl) {
    const double k = 0.00392156862745098;
    double r = color->bytes[1] * k, g = color->bytes[2] * k, b = color->bytes[3] * k;
    double max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    double min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    double hue = 0;
    // A grey has no hue and would divide by zero here; its hue stays 0.
    if (max != min) {
        double d = max - min;
        // A tie between red and another channel counts as red.
        if (max == r) hue = g >= b ? 60 * (g - b) / d : 60 * (g - b) / d + 360;
        else if (max == g) hue = 60 * (b - r) / d + 120;
        else hue = 60 * (r - g) / d + 240;
    }
    double lightness = (max + min) * 0.5;
    double saturation;
    // The same test protects the divisions below: lightness 0 means black, and lightness 1 needs
    // max and min both at 1.
    if (lightness == 0 || max == min) saturation = 0;
    else if (lightness < 0.5) saturation = (max - min) / (2 * lightness);
    else saturation = (max - min) / (2 - 2 * lightness);
    *hsl = ColorHsl{hue, saturation, lightness};
}

// Yields one channel from a position t on the colour circle, where 1 is a full turn. The value
// climbs from p to q in the first sixth, stays at q up to one half, falls back to p by two thirds
// and stays there.
uint8_t ColorHueToChannel(double t, double p, double q) {
    // The caller shifts the hue by about a third either way, so one turn is enough to bring t back
    // for hues of 0 to 360.
    if (t < 0) t += 1;
    else if (t > 1) t -= 1;
    double v;
    if (t < 0.16667) v = p + (q - p) * 6 * t;
    else if (t < 0.5) v = q;
    else if (t < 0.6667) v = p + (q - p) * (0.6667 - t) * 6;
    else v = p;
    return ChartColorChannel(v * 255);
}

void ColorHslToRgb(const ColorHsl* hsl, ChartColor* color) {
    double l = hsl->lightness, s = hsl->saturation;
    // Without saturation all three channels equal the lightness, and the hue plays no part.
    if (s == 0) {
        uint8_t v = ChartColorChannel(l * 255);
        color->bytes[1] = color->bytes[2] = color->bytes[3] = v;
        return;
    }
    // q is the largest channel and p the smallest, with lightness halfway between. Lightness 0.25
    // and saturation 0.5 give q = 0.375 and p = 0.125.
    double q = l < 0.5 ? l * (1 + s) : (l + s) - l * s;
    double p = 2 * l - q;
    double h = hsl->hue * (1.0 / 360);
    color->bytes[0] = 255;
    // The offsets are the decimal 0.3333, not a third.
    color->bytes[1] = ColorHueToChannel(h + 0.3333, p, q);
    // For hue 0, saturation 1 and lightness 0.5, q is 1 and p is 0: red sits at t = 0.3333 and
    // gets q, green at t = 0 gets p, and blue wraps to about 0.6667, where the value is back at p.
    color->bytes[2] = ColorHueToChannel(h, p, q);
    color->bytes[3] = ColorHueToChannel(h - 0.3333, p, q);
}

// A missing source, palette or count is passed on as a count of 0, which leaves the answer to
// PaletteColorAt.
QelError ColorFromPaletteIndex(const XlsxColorSource* source, uint32_t index, ChartColor* color) {
    const CellColor* palette = source && source->palette ? *source->palette : nullptr;
    uint32_t count = palette && source->paletteCount ? *source->paletteCount : 0;
    PaletteColorAt(palette, count, index, color);
    return kQelOk;
}

// Attributes act in the order they are written, on the colour as it stands: tint and shade change
// what an earlier rgb, indexed or theme has set, and a base colour written after them replaces
// their result. Without a known attribute the caller's colour remains.
QelError ColorFromXlsxAttributes(const XlsxColorSource* source, const XmlToken* token, ChartColor* color) {
    if (!token || !ColorIsElementTag(token)) return kQelOk;
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        std::string_view name(a.name, a.nameLength);
        if (name == "rgb") {
            *color = ColorFromHexValue(a.value);
        } else if (name == "indexed") {
            ColorFromPaletteIndex(source, CStrToLong(a.value, nullptr, 10), color);
        } else if (name == "theme") {
            // Goes through int32_t so that a negative number stays negative and fails the range
            // test below; 64 bits keep the addition of 4 from overflowing.
            int64_t theme = int32_t(CStrToLong(a.value, nullptr, 10));
            // Theme numbers 0 to 3 are list positions as they stand, later ones lie four further
            // on: 3 reads entry 3, 4 reads entry 8.
            int64_t entry = theme < 4 ? theme : theme + 4;
            const ChunkArray* list = source ? source->themeColors : nullptr;
            // A number outside the list, or no list at all, leaves the colour unchanged.
            if (list && entry >= 0 && entry < int64_t(list->count))
                *color = static_cast<const NamedColor*>(ChunkArrayAt(list, uint32_t(entry)))->color;
        } else if (name == "tint") {
            ChartColorTint(color, XmlTextToDouble(a.value));
        } else if (name == "shade") {
            ChartColorScale(color, XmlTextToDouble(a.value));
        }
    }
    return kQelOk;
}

QelError ColorReadXlsxPalette(XmlTokenizer* tokenizer, XmlToken* token, const char* enclosing, XlsxColorSource* list) {
    // An empty element has no end tag, so the loop would read on through the rest of the document
    // looking for one.
    if (token->kind == kXmlTokenEmptyElement && ColorTagIs(token, enclosing)) return kQelOk;
    for (;;) {
        uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r) return r;
        if (token->kind == kXmlTokenEndTag && ColorTagIs(token, enclosing)) return kQelOk;
        if (!ColorIsElementTag(token)) continue;
        if (ColorTagIs(token, "rgbColor")) {
            // An rgbColor without the attribute adds no entry.
            if (const char* rgb = XmlElementGetAttribute(token, "rgb")) {
                QelError e = ColorAppendToPalette(list, ColorFromHexValue(rgb));
                if (e) return e;
            }
        }
        // Reading past the whole element keeps anything nested in it from being taken for a
        // palette entry.
        r = ColorSkipIfOpen(tokenizer, token);
        if (r) return r;
    }
}

// Expects token to hold the colour element's own tag and reads up to its end tag. Modifiers act in
// document order, each on the result of the one before, and *color is brought up to date after
// each. Other child elements are skipped with their content.
QelError ColorApplyDmlModifiers(XmlTokenizer* tokenizer, XmlToken* token, const char* element, ChartColor* color) {
    if (token->kind == kXmlTokenEmptyElement) return kQelOk;
    // Luminance modifiers in a row work on one HSL colour, as a:lumMod 60000 with a:lumOff 40000
    // must give a colour 40 % lighter: going through bytes between them loses up to two steps.
    ColorHsl hsl{};
    bool inHsl = false;
    for (;;) {
        uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r) return r;
        if (token->kind == kXmlTokenEndTag && ColorTagIs(token, element)) return kQelOk;
        if (!ColorIsElementTag(token)) continue;
        enum { kNone, kShade, kTint, kLumMod, kLumOff } which = kNone;
        if (ColorTagIs(token, "a:shade")) which = kShade;
        else if (ColorTagIs(token, "a:tint")) which = kTint;
        else if (ColorTagIs(token, "a:lumMod")) which = kLumMod;
        else if (ColorTagIs(token, "a:lumOff")) which = kLumOff;
        if (which != kNone) {
            int32_t val = 0;
            QelError e = XmlElementGetIntAttribute(token, "val", &val);
            if (e) return e;
            if (which == kShade) {
                // The scale factor is what val leaves of 100000: a val of 60000 scales by 0.4, and
                // 100000 scales by 0.
                ChartColorScale(color, (100000.0 - val) * 0.00001);
                // The bytes have changed, so hsl is out of date and the next luminance modifier
                // must convert afresh.
                inHsl = false;
            } else if (which == kTint) {
                ChartColorTint(color, val * 0.00001);
                inHsl = false;
            } else {
                // Converts only at the start of a run; later modifiers in it go on from the
                // unrounded hsl.
                if (!inHsl) ColorRgbToHsl(color, &hsl);
                inHsl = true;
                // Lightness past 0-1 would make channels of no colour; it is held there.
                hsl.lightness = which == kLumMod ? (val * hsl.lightness) * 0.00001 : val * 0.00001 + hsl.lightness;
                // From lightness 0.5, lumMod 60000 gives 0.3 and lumOff 40000 then gives 0.7.
                // Clamping after each step means an offset starts from the held value, not from
                // one beyond the range.
                hsl.lightness = ColorClampUnit(hsl.lightness);
                // Written back at once, so the bytes are right whether a shade, a tint or the end
                // tag comes next.
                ColorHslToRgb(&hsl, color);
            }
        }
        r = ColorSkipIfOpen(tokenizer, token);
        if (r) return r;
    }
}

QelError ColorReadDmlScheme(XmlTokenizer* tokenizer, XmlToken* token, const char* element, ChartColor* color,
                            const SchemeColorResolver* resolver) {
    // With nothing to look the name up in, the colour becomes all zeros and no modifiers are
    // applied.
    if (!resolver || !resolver->lookup) {
        *color = ChartColorMake(0, 0, 0, 0);
        return kQelOk;
    }
    // Without a val attribute the modifiers work on the colour the caller passed in.
    if (const char* val = XmlElementGetAttribute(token, "val")) {
        QelError e = resolver->lookup(resolver->user, val, color);
        if (e) return e;
    }
    return ColorApplyDmlModifiers(tokenizer, token, element, color);
}

QelError ColorReadDmlScRgb(XmlTokenizer* tokenizer, XmlToken* token, const char* element, ChartColor* color,
                           const SchemeColorResolver*) {
    const char* names[3] = {"r", "g", "b"};
    // Collected apart from the result, so an error at a later attribute does not leave the
    // caller's colour half changed.
    uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        int32_t v = 0;
        QelError e = XmlElementGetIntAttribute(token, names[i], &v);
        if (e) return e;
        // Held to the percentage's range first: a large value overflowed the product.
        int64_t held = v < 0 ? 0 : v > 100000 ? 100000 : v;
        // The division drops the fraction: 50000 gives 127, and 100000 gives 255.
        channels[i] = uint8_t(held * 255 / 100000);
    }
    color->bytes[1] = channels[0];
    color->bytes[2] = channels[1];
    color->bytes[3] = channels[2];
    return ColorApplyDmlModifiers(tokenizer, token, element, color);
}

QelError ColorReadDmlHsl(XmlTokenizer* tokenizer, XmlToken* token, const char* element, ChartColor* color,
                         const SchemeColorResolver*) {
    // The schema requires all three; a missing one counts as 0.
    int32_t hue = 0, sat = 0, lum = 0;
    (void)XmlElementGetIntAttribute(token, "hue", &hue);
    (void)XmlElementGetIntAttribute(token, "sat", &sat);
    (void)XmlElementGetIntAttribute(token, "lum", &lum);
    // The hue is divided as an integer and so comes out in whole degrees: 14400000 gives 240.
    // Saturation and lightness are 100000ths, so 50000 becomes 0.5.
    ColorHsl hsl{double(hue / 60000), sat * 0.00001, lum * 0.00001};
    ColorHslToRgb(&hsl, color);
    return ColorApplyDmlModifiers(tokenizer, token, element, color);
}

// Finds the colour inside the enclosing element, whose start tag must already have been read. If
// the end tag comes first, the call succeeds and the colour keeps its value, so the caller has to
// set a default beforehand.
QelError ColorReadDmlChoice(XmlTokenizer* tokenizer, XmlToken* token, const char* enclosing, ChartColor* color,
                            const SchemeColorResolver* resolver) {
    for (;;) {
        uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r) return r;
        if (token->kind == kXmlTokenEndTag && ColorTagIs(token, enclosing)) return kQelOk;
        if (!ColorIsElementTag(token)) continue;
        // The first of these four elements ends the search with its reader's result; the enclosing
        // end tag is then still unread.
        if (ColorTagIs(token, "a:srgbClr")) return ColorReadDmlSrgb(tokenizer, token, "a:srgbClr", color);
        if (ColorTagIs(token, "a:schemeClr")) return ColorReadDmlScheme(tokenizer, token, "a:schemeClr", color, resolver);
        if (ColorTagIs(token, "a:scrgbClr")) return ColorReadDmlScRgb(tokenizer, token, "a:scrgbClr", color, resolver);
        if (ColorTagIs(token, "a:hslClr")) return ColorReadDmlHsl(tokenizer, token, "a:hslClr", color, resolver);
        // A preset colour gives opaque white whatever its name; its attributes and modifiers are
        // not read.
        if (ColorTagIs(token, "a:prstClr")) {
            *color = ChartColorMake(255, 255, 255, 255);
            return kQelOk;
        }
        if (ColorTagIs(token, "a:sysClr")) {
            // Uses the colour stored with the element; the system colour itself is not looked up,
            // so an element without lastClr is an error.
            const char* last = XmlElementGetAttribute(token, "lastClr");
            if (!last) return generalErrItemNotFound;
            *color = ColorFromHexValue(last);
            QelError e = ColorApplyDmlModifiers(tokenizer, token, "a:sysClr", color);
            if (e) return e;
            continue; // read on to the enclosing end tag: a later colour element wins
        }
        // An unknown element is passed over whole, so a colour nested inside it is not picked up.
        r = ColorSkipIfOpen(tokenizer, token);
        if (r) return r;
    }
}
