// The colour notations of the Open XML formats turned into the engine's four-byte colour: the
// SpreadsheetML attributes of the styles part (rgb, indexed, theme, tint) and its custom palette,
// the DrawingML colour elements of chart parts with their modifiers, and the conversion between
// red-green-blue and hue-saturation-lightness they need. The workbook reader and the chart part
// readers (the slideshow's too) call them; nothing here needs the spreadsheet program.
//
// Every conversion from a double to a channel takes the integer part (truncation) and holds it to
// 0-255. The mode byte of a result says where it came from: the top byte of a hexadecimal value,
// 255 for the built-in palette and for colours made from HSL with saturation.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartColor.h"
#include "workbook/engine/charts/ChartStyle.h"

struct ChunkArray;
struct XmlToken;
struct XmlTokenizer;

// The theme lookup of whoever reads a DrawingML part: the chart styles' lookup, called with a
// scheme colour name such as "accent1", "tx1" or "bg2".
using SchemeColorResolver = ChartThemeLookup;

// Hue in degrees (0 to 360), saturation and lightness (0 to 1).
struct ColorHsl {
    double hue;
    double saturation;
    double lightness;
};

// The workbook tables SpreadsheetML colours refer to. The workbook reader points it at the custom
// palette and named theme colours it fills (the load context's own fields); anything may be null.
struct XlsxColorSource {
    CellColor** palette;      // the custom palette block, from the engine's memory (*palette null: none)
    uint32_t* paletteCapacity;
    uint32_t* paletteCount;
    const ChunkArray* themeColors; // NamedColor: lt1, dk1, lt2, dk2, then the theme's scheme in order
};

void ColorRgbToHsl(const ChartColor* color, ColorHsl* hsl);
// Overwrites red, green and blue; with saturation the mode byte becomes 255, without it stays.
void ColorHslToRgb(const ColorHsl* hsl, ChartColor* color);
// One channel of the HSL conversion (the thresholds are the decimals 0.16667, 0.5 and 0.6667).
uint8_t ColorHueToChannel(double t, double p, double q);

// 64 gives black and 65 white (255 in the mode byte); otherwise the custom palette's entry when
// the workbook has one, else the built-in palette's (0-63); any other index 0, 0, 0, 0. Always 0.
QelError ColorFromPaletteIndex(const XlsxColorSource* source, uint32_t index, ChartColor* color);

// Applies the attributes of a colour tag (color, fgColor, bgColor ...) one by one in document
// order: rgb (hexadecimal, the top byte the mode), indexed (the palette), theme (entry i below 4,
// else i + 4, of the theme colours; a missing entry leaves the colour), tint (ChartColorTint) and
// shade (ChartColorScale). Other attributes are ignored. Always 0.
QelError ColorFromXlsxAttributes(const XlsxColorSource* source, const XmlToken* token, ChartColor* color);

// Reads up to the end tag of the enclosing element (indexedColors), appending the colour of each
// rgbColor's rgb to the custom palette; other elements are passed over. 0, generalErrMemoryError,
// or a tokenizer error.
[[nodiscard]] QelError ColorReadXlsxPalette(XmlTokenizer* tokenizer, XmlToken* token, const char* enclosing,
                                            XlsxColorSource* list);

// Reads inside the enclosing element (a:solidFill, a:gs ...) to its first colour element and
// makes color from it: a:srgbClr, a:scrgbClr, a:hslClr, a:schemeClr through the resolver (without
// one the colour becomes 0, 0, 0, 0 and the element is not read further), a:prstClr (always
// white), each with its modifiers; the enclosing end tag is then still unread. After a:sysClr the
// read goes on to the enclosing end tag (a later colour element wins). Without a colour element
// the colour stays. 0; generalErrItemNotFound for an a:srgbClr without val or an a:sysClr without
// lastClr; the resolver's or the tokenizer's error.
[[nodiscard]] QelError ColorReadDmlChoice(XmlTokenizer* tokenizer, XmlToken* token, const char* enclosing,
                                          ChartColor* color, const SchemeColorResolver* resolver);

// Applies the modifiers inside the colour element whose tag token holds, in document order, to
// its end tag: a:shade (scale by (100000 - val) / 100000), a:tint (tint by val / 100000), a:lumMod
// and a:lumOff (lightness times, or plus, val / 100000, held to 0-1; luminance modifiers in a row
// work on one HSL colour). Others are ignored. A modifier without val: generalErrItemNotFound.
[[nodiscard]] QelError ColorApplyDmlModifiers(XmlTokenizer* tokenizer, XmlToken* token, const char* element,
                                              ChartColor* color);

// One colour element each, token holding its tag; as in ColorReadDmlChoice, modifiers included.
// a:scrgbClr's r, g, b are per-100000 values held to 0-100000 (no gamma); a:hslClr's hue is in
// 60000ths of a degree (whole degrees taken), sat and lum per-100000, a missing one 0.
[[nodiscard]] QelError ColorReadDmlScheme(XmlTokenizer* tokenizer, XmlToken* token, const char* element,
                                          ChartColor* color, const SchemeColorResolver* resolver);
[[nodiscard]] QelError ColorReadDmlScRgb(XmlTokenizer* tokenizer, XmlToken* token, const char* element,
                                         ChartColor* color, const SchemeColorResolver* resolver);
[[nodiscard]] QelError ColorReadDmlHsl(XmlTokenizer* tokenizer, XmlToken* token, const char* element,
                                       ChartColor* color, const SchemeColorResolver* resolver);
