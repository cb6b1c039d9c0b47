// The base of every DrawingML part object of an open .pptx (presentation, slides, layouts, masters, notes,
// theme, view properties, table styles): the model's font table and picture-name list, the theme and the
// colour map through which scheme colours are resolved, and the readers that turn DrawingML property
// elements into the records the renderer and the model's faces use: colours with their transforms, solid
// and gradient fills, lines, fonts, character and paragraph properties, list-style levels.
//
// The readers work on the part's own tokenizer: they are handed the token just read (the element's start
// tag or empty-element tag) and read on from there to that element's end. Colours are kept on the 0 to 240
// hue/luminance/saturation scale of the slide's own colour model; chart parts have their own reader.
#pragma once

#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/XmlValues.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vistrel {

class DXmlThemePart;

// ---- Colours ----

// Kind flags of a ColorSpec.
constexpr uint32_t kColorResolved = 0x1; // finalColor holds the colour after the transforms
constexpr uint32_t kColorScheme = 0x4;
constexpr uint32_t kColorRgb = 0x10;
constexpr uint32_t kColorSystem = 0x20;
constexpr uint32_t kColorKindMask = kColorScheme | kColorRgb | kColorSystem;

// The transforms of a colour: one mask bit each, and for those that carry a value one 16-bit slot, in
// the order of the bits.
enum ColorTransformBit : uint32_t {
    kXfAlpha = 0x1,
    kXfAlphaMod = 0x2,
    kXfAlphaOff = 0x4,
    kXfBlue = 0x8,
    kXfBlueMod = 0x10,
    kXfBlueOff = 0x20,
    kXfComp = 0x40,
    kXfGamma = 0x80,
    kXfGray = 0x100,
    kXfGreen = 0x200,
    kXfGreenMod = 0x400,
    kXfGreenOff = 0x800,
    kXfHue = 0x1000,
    kXfHueMod = 0x2000,
    kXfHueOff = 0x4000,
    kXfInv = 0x8000,
    kXfInvGamma = 0x10000,
    kXfLum = 0x20000,
    kXfLumMod = 0x40000,
    kXfLumOff = 0x80000,
    kXfRed = 0x100000,
    kXfRedMod = 0x200000,
    kXfRedOff = 0x400000,
    kXfSat = 0x800000,
    kXfSatMod = 0x1000000,
    kXfSatOff = 0x2000000,
    kXfShade = 0x4000000,
    kXfTint = 0x8000000,
};
constexpr uint32_t kColorTransformSlots = 23;

struct ColorTransforms {
    uint16_t values[kColorTransformSlots];
    uint32_t mask;
};

struct ColorSpec {
    uint32_t kind;             // kColor* bits; 0: no colour read
    ColorTransforms transforms;
    uint32_t value;            // the scheme colour number, or 0x00BBGGRR
    uint32_t themeColor;       // a scheme colour after the theme's lookup
    uint32_t finalColor;       // 0x00BBGGRR after the transforms
};

// One transform element: its name, mask bit, value slot (-1: it carries no value) and divisor of "val".
struct ColorTransformInfo {
    const char* name;
    uint32_t bit;
    int32_t slot;
    uint32_t divisor;
};
// The transform of that element name ("a:lumMod"), or null.
const ColorTransformInfo* FindColorTransform(const char* name, uint32_t length);
// The 28 transform elements in mask order.
const ColorTransformInfo* ColorTransformTable(uint32_t* count);
// The value of a transform that carries one, 0 when absent.
uint16_t ColorTransformValue(const ColorSpec& color, uint32_t bit);
inline bool ColorIsSet(const ColorSpec& color) { return (color.kind & kColorKindMask) != 0; }
inline bool ColorHasAlpha(const ColorSpec& color) { return (color.transforms.mask & kXfAlpha) != 0; }

// Scheme colour numbers: the "val" of a:schemeClr.
enum SchemeColorNumber : uint32_t {
    kSchemeAccent1 = 1,
    kSchemeAccent6 = 6,
    kSchemeBg1 = 7,
    kSchemeBg2 = 8,
    kSchemeFolHlink = 9,
    kSchemeHlink = 10,
    kSchemeTx1 = 11,
    kSchemeTx2 = 12,
    kSchemeLt1 = 13,
    kSchemeLt2 = 14,
    kSchemePhClr = 15,
    kSchemeDk1 = 16,
    kSchemeDk2 = 17,
};
constexpr uint32_t kColorMapEntries = 13; // indexed by scheme number below 13
// The number of a scheme colour name; a name matches when it begins with the listed name; others give 1.
uint32_t SchemeColorNumberOf(const char* name, uint32_t length);

// The transforms that change the colour: lumMod, lumOff, shade, tint on the 0-240 luminance of base.
// The luminance is kept within 0 to 240.
uint32_t ApplyLuminanceTransforms(uint32_t base, const ColorTransforms& transforms);

// ---- Shape property entries ----

// The entry of a shape record for an Office Drawing property number (0x0181 ...), or null.
PresShapePropertyEntry* ShapePropertyById(ShapeProperties* shape, uint32_t propertyId);
void SetShapeProperty(ShapeProperties* shape, uint32_t propertyId, uint32_t value, uint32_t mask,
                      uint32_t flags = kShapePropertySet);
// A solid fill of that colour.
void SetSolidFill(ShapeProperties* shape, uint32_t color);
// The same with the colour's alpha, if it has one, as the fill's opacity.
void SetSolidFill(ShapeProperties* shape, const ColorSpec& color);

// ---- Auto-number schemes ----

constexpr uint32_t kAutoNumberSchemeCount = 16; // numbers 0-15; an unknown name gives 16
uint32_t AutoNumberSchemeNumber(const char* name, uint32_t length);
// The scheme name of the paragraph's auto-number word with its terminating NUL ("arabicPeriod" for a
// number outside the table); ssdmErrBufferTooSmall when it does not fit.
[[nodiscard]] QelError AutoNumberSchemeName(const ParagraphProperties& paragraph, char* out, size_t capacity);

// Gradient angles: "ang" (60000ths of a degree) -> fillAngle (16.16 degrees) and whether the stops swap.
void GradientAngleFor(int32_t ang, uint32_t* fillAngle, bool* swap);

// EMU -> master units (576 per inch), truncated.
inline int32_t EmuToMaster(int64_t emu) { return int32_t(emu * 10 / 15875); }

class DXmlCommonPart : public DXmlDataObject {
public:
    DXmlCommonPart();
    ~DXmlCommonPart() override;

    [[nodiscard]] QelError Flush() override { return FlushBuffer(); }
    // Keeps the two lists (borrowed), then loads the part.
    [[nodiscard]] virtual QelError LoadPart(const PartLoadRequest& request, FontTable* fonts, StringList* pictureNames);

    void SetTheme(DXmlThemePart* part) { theme = part; }
    DXmlThemePart* Theme() const { return theme; }
    // Entry 0 is unused; a non-zero entry n replaces scheme number n before the theme is asked.
    uint32_t* ColorMap() { return colorMap; }
    FontTable* Fonts() const { return fonts; }
    StringList* PictureNames() const { return pictureNames; }

    // The readers. `element` is the token just read from this part's tokenizer.
    [[nodiscard]] QelError ReadColorElement(const XmlToken& element, ColorSpec* out);
    // The final colour; a colour already resolved stays unless forced.
    void ResolveColor(ColorSpec* color, bool force);
    [[nodiscard]] QelError ReadSolidFill(const XmlToken& element, ShapeProperties* shape, ColorSpec* out);
    [[nodiscard]] QelError ReadGradientFill(const XmlToken& element, ShapeProperties* shape, ColorSpec* endOut,
                                            ColorSpec* startOut);
    [[nodiscard]] QelError ReadLine(const XmlToken& element, ShapeProperties* shape);
    // The RGB of an RGB or system colour child (scheme colours give nothing: *found false).
    [[nodiscard]] QelError ReadRgbColor(const XmlToken& element, uint32_t* rgb, bool* found = nullptr);
    // The font's index in the font table (added when new), or the theme's for +mj-lt and +mn-lt; *found
    // false for another theme font reference ('+') or no typeface. Reads only the element's attributes.
    [[nodiscard]] QelError ReadFont(const XmlToken& element, uint32_t* index, bool* found);
    [[nodiscard]] QelError ReadCharacterProperties(const XmlToken& element, CharacterProperties* out);
    [[nodiscard]] QelError ReadParagraphProperties(const XmlToken& element, ParagraphProperties* paragraph,
                                                   CharacterProperties* character);
    // Level 0 to 8 of the list-style element at offset (its start tag): the a:lvl<level+1>pPr child.
    [[nodiscard]] QelError ReadListStyleLevel(uint32_t level, uint32_t offset, const char* listStyleName,
                                              ParagraphProperties* paragraph, CharacterProperties* character);

    // One colour element (a:srgbClr, a:schemeClr, a:sysClr) with its transforms, up to its end.
    [[nodiscard]] QelError ReadColorChild(const XmlToken& colourElement, ColorSpec* out);
    static bool IsColorChild(const XmlToken& token);

protected:
    // Skips the element whose start tag was just read (nothing for an empty element).
    [[nodiscard]] QelError SkipElement();
    // The next token, raw tokenizer codes mapped to the model's errors (end of input: ssdmErrInvalidXml).
    [[nodiscard]] QelError Next(XmlToken* token);
    // Starts the tokenizer at a byte offset of the part; token offsets then count from there.
    [[nodiscard]] QelError StartTokenizerAt(uint32_t offset);
    // Where a token of the running tokenizer begins in the part.
    uint32_t PartPosition(const XmlToken& token) const { return tokenBase + token.startOffset; }
    uint32_t PartEndPosition(const XmlToken& token) const { return tokenBase + token.endOffset; }

    FontTable* fonts = nullptr;         // borrowed
    StringList* pictureNames = nullptr; // borrowed
    DXmlThemePart* theme = nullptr;     // borrowed
    // When set, the theme whose faces +mj-lt and +mn-lt name instead of the part's own (a part that
    // every master shares reads its styles for the asking slide's theme).
    const DXmlThemePart* fontTheme = nullptr; // borrowed
    uint32_t colorMap[kColorMapEntries] = {};
    uint32_t tokenBase = 0; // the part offset the tokenizer started at
};

// Tokenizer results as the model's errors: no memory -> ssdmErrMemoryError, malformed or cut-off input ->
// ssdmErrInvalidXml, a read callback's own code as it stands.
QelError XmlReaderError(uint32_t tokenizerResult);
// Parts of a package carry no document type declaration (so no entity of their own, and nothing to fetch)
// and no element nested deeper than this; a token that breaks either ends the reading (ssdmErrInvalidXml).
constexpr uint32_t kXmlMaxDepth = 1024;
// Inline, as the test below: every token of every reading passes through them.
inline bool XmlTokenRefused(const XmlToken& token) {
    if (token.depth > int32_t(kXmlMaxDepth))
        return true;
    if (token.kind != kXmlTokenDeclaration || !token.text)
        return false;
    const char* text = token.text;
    if (*text == '!')
        ++text;
    return std::strncmp(text, "DOCTYPE", 7) == 0;
}
inline QelError DXmlCommonPart::Next(XmlToken* token) {
    const uint32_t r = XmlTokenizerNextToken(&tokenizer, token);
    if (r)
        return XmlReaderError(r);
    return XmlTokenRefused(*token) ? ssdmErrInvalidXml : kQelOk;
}
// Inline: the readers ask it of every element with a literal name, whose length the compiler then knows.
inline bool XmlTokenNamed(const XmlToken& token, const char* name) {
    const size_t n = std::strlen(name);
    return token.textLength == n && token.text && std::memcmp(token.text, name, n) == 0;
}
const XmlAttribute* XmlTokenAttribute(const XmlToken& token, const char* name);

// Token tests every part reader makes: an element that opens (a start tag or an empty element), the end of
// the element opened at depth, an attribute's value (null when absent), and an xsd:boolean that holds
// ("1" or "true"; "0", "false" and an absent value do not).
inline bool XmlIsElement(const XmlToken& t) { return t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement; }
inline bool XmlEndsAt(const XmlToken& t, int32_t depth) { return t.kind == kXmlTokenEndTag && t.depth <= depth; }
inline const char* XmlAttrValue(const XmlToken& t, const char* name) {
    const XmlAttribute* a = XmlTokenAttribute(t, name);
    return a ? a->value : nullptr;
}
inline bool XmlBooleanTrue(const char* value) {
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

}  // namespace vistrel
