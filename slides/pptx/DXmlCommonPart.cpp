// DrawingML common properties: colours, fills, lines, fonts, character and paragraph properties.
#include "slides/pptx/DXmlCommonPart.h"

#include "slides/pptx/DXmlThemePart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vistrel {

// ---- Token helpers ----

QelError XmlReaderError(uint32_t r) {
    // Out of memory gets its own error code. Any result above kXmlResultInvalid goes through with
    // its number unchanged, so the caller sees it as it was raised.
    if (r == kXmlResultNoMemory)
        return ssdmErrMemoryError;
    // A clean end where an element was still open is a cut-off part as well.
    return r <= kXmlResultInvalid ? ssdmErrInvalidXml : QelError(r);
}

// The lengths are compared before the bytes, so a short name such as "w" cannot match the start of
// a longer one. The whole attribute entry is returned, for callers that need valueLength as well
// as the text.
const XmlAttribute* XmlTokenAttribute(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < token.attributeCount; ++i)
        if (token.attributes[i].nameLength == n && memcmp(token.attributes[i].name, name, n) == 0)
            return &token.attributes[i];
    return nullptr;
}

namespace {

// A null value counts as no match, so the result of an attribute lookup can be passed in without a
// test.
bool DmlValueIs(const char* value, const char* text) { return value && strcmp(value, text) == 0; }

// Takes 64 bits so that sums and unsigned numbers reach the clamp unwrapped; 40000 becomes 32767
// instead of a negative number.
int16_t DmlClampInt16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Percent in thousandths -> percent; hundredths of a point -> negative eighths of a point.
int32_t DmlPercent(const char* val) { return int32_t(ReadDecimal(val) / 1000); }
// 1200 (12 points) gives 12000 / 125 = 96 and is returned as -96. The minus sign lets one field
// hold either kind of spacing or size: percent is stored positive, points negative.
int32_t DmlPoints(const char* val) { return -int32_t(int64_t(ReadDecimal(val)) * 10 / 125); }

// Each row gives the element name, its mask bit, its place in ColorTransforms::values and the
// divisor for its val attribute. Slot -1 marks a transform without a value; its divisor is 0, so
// the slot must be tested before dividing or indexing. The slot numbers must stay distinct, or two
// transforms would overwrite each other's value.
const ColorTransformInfo kDmlTransforms[] = {
    {"a:alpha", kXfAlpha, 0, 1000},         {"a:alphaMod", kXfAlphaMod, 1, 1000},
    {"a:alphaOff", kXfAlphaOff, 2, 1000},   {"a:blue", kXfBlue, 3, 1000},
    {"a:blueMod", kXfBlueMod, 4, 1000},     {"a:blueOff", kXfBlueOff, 5, 1000},
    {"a:comp", kXfComp, -1, 0},             {"a:gamma", kXfGamma, -1, 0},
    {"a:gray", kXfGray, -1, 0},             {"a:green", kXfGreen, 6, 1000},
    {"a:greenMod", kXfGreenMod, 7, 1000},   {"a:greenOff", kXfGreenOff, 8, 1000},
    {"a:hue", kXfHue, 9, 60000},            {"a:hueMod", kXfHueMod, 10, 1000},
    {"a:hueOff", kXfHueOff, 11, 60000},     {"a:inv", kXfInv, -1, 0},
    {"a:invGamma", kXfInvGamma, -1, 0},     {"a:lum", kXfLum, 12, 1000},
    {"a:lumMod", kXfLumMod, 13, 1000},      {"a:lumOff", kXfLumOff, 14, 1000},
    {"a:red", kXfRed, 15, 1000},            {"a:redMod", kXfRedMod, 16, 1000},
    {"a:redOff", kXfRedOff, 17, 1000},      {"a:sat", kXfSat, 18, 1000},
    {"a:satMod", kXfSatMod, 19, 1000},      {"a:satOff", kXfSatOff, 20, 1000},
    {"a:shade", kXfShade, 21, 1000},        {"a:tint", kXfTint, 22, 1000},
};
constexpr uint32_t kDmlTransformCount = sizeof(kDmlTransforms) / sizeof(kDmlTransforms[0]);

// The number is what ColorSpec::value holds for a scheme colour; ResolveColor uses it as an index
// into colorMap and passes it to the theme.
struct DmlSchemeName {
    const char* name;
    uint32_t number;
};
// Prefix matches in this order: "accent1" before the longer names that share its start cannot occur,
// but "bg1"/"bg2" and "lt1"/"lt2" must be told apart by their digit, which the full listed name includes.
const DmlSchemeName kDmlSchemeNames[] = {
    {"accent1", 1}, {"accent2", 2}, {"accent3", 3},   {"accent4", 4},  {"accent5", 5}, {"accent6", 6},
    {"bg1", 7},     {"bg2", 8},     {"folHlink", 9},  {"hlink", 10},   {"tx1", 11},    {"tx2", 12},
    {"lt1", 13},    {"lt2", 14},    {"phClr", 15},    {"dk1", 16},     {"dk2", 17},
};

// The position in this list is the scheme number packed into a paragraph's auto-number word, so
// the order must not change. The list must also fill kAutoNumberSchemeCount entries: a missing one
// would be a null pointer handed to strlen.
const char* const kDmlAutoNumberNames[kAutoNumberSchemeCount] = {
    "alphaLcPeriod",    "alphaUcPeriod",   "arabicParenR",     "arabicPeriod",  "romanLcParenBoth", "romanLcParenR",
    "romanLcPeriod",    "romanUcPeriod",   "alphaLcParenBoth", "alphaLcParenR", "alphaUcParenBoth", "alphaUcParenR",
    "arabicParenBoth",  "arabicPlain",     "romanUcParenBoth", "romanUcParenR",
};

// Runs parallel to ShapeProperties::properties: the id at position i belongs to properties[i]. The
// zeros at the end are places without an id, which ShapePropertyById refuses to look up.
const uint16_t kDmlPropertyIds[kShapePropertyCount] = {
    0x0104, 0x0105, 0x0106, 0x0107, 0x0180, 0x0181, 0x0183, 0x0186, 0x018B, 0x018C, 0x018F, 0x0190,
    0x01BB, 0x01BF, 0x01C0, 0x01C2, 0x01CB, 0x01CE, 0x01D0, 0x01D1, 0x01D2, 0x01D3, 0x01D4, 0x01D5,
    0x01D6, 0x01D7, 0x01FC, 0x01FF, 0x0201, 0x0301, 0x033F, 0x0081, 0x0082, 0x0083, 0x0084, 0x0087,
    0x0085, 0x0100, 0x0101, 0x0102, 0x0103, 0,      0,      0,      0,
};

// The starting value for both gradient ends; it stays visible only when the gradient has no stop
// at all. The kind carries no resolved flag, so ResolveColor still fills in finalColor.
ColorSpec DmlMagenta() {
    ColorSpec c{};
    c.kind = kColorRgb;
    c.value = 0x00FF00FF;
    return c;
}

// Exchanges the outer bytes and leaves green where it is: 0x112233 becomes 0x332211. The top byte
// is dropped.
uint32_t DmlSwapRgb(uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

} // namespace

// ---- Colours ----

const ColorTransformInfo* FindColorTransform(const char* name, uint32_t length) {
    // Matches the full name including the "a:" prefix. The length test keeps "a:lum" apart from
    // "a:lumMod" and means that name needs no terminator.
    for (const ColorTransformInfo& t : kDmlTransforms)
        if (strlen(t.name) == length && memcmp(t.name, name, length) == 0)
            return &t;
    return nullptr;
}

// The table is static, so the pointer stays valid for the whole run and must not be freed. A
// caller that does not need the size may pass null.
const ColorTransformInfo* ColorTransformTable(uint32_t* count) {
    if (count)
        *count = kDmlTransformCount;
    return kDmlTransforms;
}

// The result is 0 for a transform that is absent, one that carries no value, and an unknown bit. A
// caller that must tell a given 0 from a missing transform has to look at the mask as well.
uint16_t ColorTransformValue(const ColorSpec& color, uint32_t bit) {
    for (const ColorTransformInfo& t : kDmlTransforms)
        if (t.bit == bit)
            return (t.slot >= 0 && (color.transforms.mask & bit)) ? color.transforms.values[t.slot] : 0;
    return 0;
}

// A null or unlisted name gives 1, the same number as accent1, so the caller gets a usable number
// in every case.
uint32_t SchemeColorNumberOf(const char* name, uint32_t length) {
    if (!name)
        return 1;
    for (const DmlSchemeName& s : kDmlSchemeNames) {
        const size_t n = strlen(s.name);
        // The length test comes first so that memcmp does not read past a name shorter than the
        // listed one. Characters after the listed name are ignored.
        if (length >= n && memcmp(name, s.name, n) == 0)
            return s.number;
    }
    return 1;
}

// Works on L alone, on a scale of 0 to 240. The steps run in the fixed order lumMod, lumOff,
// shade, tint, whatever order the file had, because the mask does not record one. With L at 120, a
// lumMod of 75 gives 90 and a lumOff of 25 then adds 60, giving 150.
uint32_t ApplyLuminanceTransforms(uint32_t base, const ColorTransforms& transforms) {
    const uint32_t luminanceBits = kXfLumMod | kXfLumOff | kXfShade | kXfTint;
    // The other transforms are kept but change nothing; a colour without any of these four comes out as
    // it went in (a round trip through the 0-240 scale would move it by a step).
    if ((transforms.mask & luminanceBits) == 0)
        return base & 0xFFFFFF;
    int32_t h = 0, l = 0, s = 0;
    RgbToHls(base, &h, &l, &s);
    int64_t lum = l;
    // Asked only for the four luminance bits, which all have a slot in the table; for a transform
    // with slot -1 the index would be out of range.
    auto value = [&](uint32_t bit) {
        for (const ColorTransformInfo& t : kDmlTransforms)
            if (t.bit == bit)
                return int64_t(transforms.values[t.slot]);
        return int64_t(0);
    };
    if (transforms.mask & kXfLumMod)
        lum = value(kXfLumMod) * lum / 100;
    if (transforms.mask & kXfLumOff)
        lum += value(kXfLumOff) * 240 / 100;
    if (transforms.mask & kXfShade)
        lum = value(kXfShade) * lum / 100;
    // The program's own lightening rule (not ECMA-376's): the result does not depend on L so far.
    if (transforms.mask & kXfTint) {
        // A tint of 40 gives 240 + 40 - 96 = 184; a tint of 0 gives 240, the lightest value, and a
        // tint of 100 gives 100.
        const int64_t tint = value(kXfTint);
        lum = 240 + tint - tint * 240 / 100;
    }
    // Both ends are kept: a large tint (or a shade of a dark colour) would go below 0.
    lum = std::clamp<int64_t>(lum, 0, 240);
    return HlsToRgb(h, int32_t(lum), s);
}

// Returns a pointer into the shape itself, so writes through it change the shape. Id 0 is refused
// because the unused places in the id table hold 0 and the first of them would match. An unlisted
// id gives null.
PresShapePropertyEntry* ShapePropertyById(ShapeProperties* shape, uint32_t propertyId) {
    if (!shape || propertyId == 0)
        return nullptr;
    for (uint32_t i = 0; i < kShapePropertyCount; ++i)
        if (kDmlPropertyIds[i] == propertyId)
            return &shape->properties[i];
    return nullptr;
}

// Replaces the whole entry, flags and mask included, so bits set there earlier are lost. A null
// shape or an unlisted id is passed over silently, which lets the readers below call this without
// testing the shape.
void SetShapeProperty(ShapeProperties* shape, uint32_t propertyId, uint32_t value, uint32_t mask, uint32_t flags) {
    if (PresShapePropertyEntry* e = ShapePropertyById(shape, propertyId)) {
        e->flags = flags;
        e->value = value;
        e->mask = mask;
    }
}

// The entry 0x01FF is shared with the line: ReadLine sets the bits 0x00080008 in it, and the value
// written here lacks 0x00000008. A fill therefore has to be applied before the line is read, or it
// switches the line off again.
void SetSolidFill(ShapeProperties* shape, uint32_t color) {
    SetShapeProperty(shape, 0x0181, color, 0xFFFF0000);
    SetShapeProperty(shape, 0x0183, 0x08000005, 0xFFFF0000);
    SetShapeProperty(shape, 0x01BF, 0x0010001C, 0xFFFF0010);
    SetShapeProperty(shape, 0x01FF, 0x00080016, 0xFFFF0000);
}

// Uses finalColor, so the colour must have gone through ResolveColor first. Opacity is set after
// the plain overload because that one rewrites the whole 0x0181 entry.
void SetSolidFill(ShapeProperties* shape, const ColorSpec& color) {
    SetSolidFill(shape, color.finalColor);
    if (!ColorHasAlpha(color))
        return;
    // Alpha arrives in percent and is scaled to 0 to 255: 50 gives 12750 / 100 = 127. Values above
    // 100 are held at 100, so the result cannot pass 255.
    if (PresShapePropertyEntry* fill = ShapePropertyById(shape, 0x0181))
        PresSetOpacity(fill, std::min<uint32_t>(ColorTransformValue(color, kXfAlpha), 100) * 255 / 100);
}

// Needs an exact match. A null or unlisted name gives kAutoNumberSchemeCount, one past the last
// valid number, which AutoNumberSchemeName later writes as "arabicPeriod".
uint32_t AutoNumberSchemeNumber(const char* name, uint32_t length) {
    for (uint32_t i = 0; i < kAutoNumberSchemeCount && name; ++i)
        if (strlen(kDmlAutoNumberNames[i]) == length && memcmp(kDmlAutoNumberNames[i], name, length) == 0)
            return i;
    return kAutoNumberSchemeCount;
}

QelError AutoNumberSchemeName(const ParagraphProperties& paragraph, char* out, size_t capacity) {
    if (!out)
        return ssdmErrNULLPointer;
    // The scheme sits in bits 8 to 15 of a word kept among the tab stops, the same bits into which
    // ReadParagraphProperties shifts it.
    const uint32_t scheme = (paragraph.tabStops[kParaXmlAutoNumberWord] >> 8) & 0xFF;
    const char* name = scheme < kAutoNumberSchemeCount ? kDmlAutoNumberNames[scheme] : "arabicPeriod";
    const size_t n = strlen(name);
    // One more byte is needed for the terminator: "arabicPeriod" has 12 characters and needs a
    // capacity of 13. When the room is too small, out is left untouched.
    if (capacity < n + 1)
        return ssdmErrBufferTooSmall;
    memcpy(out, name, n + 1);
    return kQelOk;
}

// Turns an angle in 60000ths of a degree into one of four fill angles and a flag that tells the
// caller to exchange the two end colours.
void GradientAngleFor(int32_t ang, uint32_t* fillAngle, bool* swap) {
    // The remainder keeps the sign of ang, hence the correction below: -2700000 gives -45 and then
    // 315. Fractions of a degree are cut off.
    int32_t degrees = (ang / 60000) % 360;
    if (degrees < 0)
        degrees += 360;
    struct Step {
        int32_t below;
        uint32_t angle;
        bool swap;
    };
    // The first row whose limit lies above the angle wins, so the rows must stay in ascending
    // order. Limits are exclusive: 5400000 is 90 degrees, passes the row for 90 and takes the one
    // for 135, angle 0 without a swap. Directions 180 degrees apart share a fill angle and differ
    // only in the swap.
    static const Step kSteps[] = {
        {45, 0xFFA60000, false},  {90, 0xFF790000, false},  {135, 0, false},          {180, 0xFFD30000, true},
        {225, 0xFFA60000, true},  {270, 0xFF790000, true},  {315, 0, true},           {360, 0xFFD30000, false},
    };
    for (const Step& s : kSteps)
        if (degrees < s.below) {
            *fillAngle = s.angle;
            *swap = s.swap;
            return;
        }
    *fillAngle = 0xFFD30000;
    *swap = false;
}

// ---- The part ----

DXmlCommonPart::DXmlCommonPart() = default;
DXmlCommonPart::~DXmlCommonPart() = default;

// Both pointers are stored before Load runs, so that fonts met while the part is read can be added
// to the table. They are kept after the call, so the table and the list must outlive the part's
// use of them. Without a font table, ReadFont still finds theme faces but no named ones.
QelError DXmlCommonPart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    fonts = fontTable;
    pictureNames = names;
    return Load(request);
}

QelError DXmlCommonPart::SkipElement() {
    // Acts on the last token read, not on one the caller holds. After an empty element, or after a
    // nested reader has already taken the end tag, there is nothing left to pass over and the call
    // does nothing.
    if (tokenizer.lastKind != kXmlTokenStartTag)
        return kQelOk;
    // Token by token rather than the tokenizer's own skip, so that the nesting limit holds here too.
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    // The end tag is recognised by depth alone, so a nested element of the same name does not end
    // the loop early.
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlEndsAt(t, depth));
    return kQelOk;
}

// Restarts reading at a byte offset in the part's buffer and gives up the current reading place,
// so it must not be called while another element of this part is still being read.
QelError DXmlCommonPart::StartTokenizerAt(uint32_t offset) {
    if (!buffer)
        return generalErrInvalidParameter;
    // The seek must come before the start, because the tokenizer draws its input from this buffer.
    if (QelError e = buffer->Seek(0, offset))
        return e;
    if (XmlTokenizerStart(&tokenizer, &DXmlDataObject::ReadFromEditBuffer, buffer) != 0)
        return ssdmErrMemoryError;
    tokenBase = offset;
    return kQelOk;
}

// These are the names ReadColorChild can interpret. A name added to one of the two must be added
// to the other, or ReadColorElement will skip it or get a colour of no kind.
bool DXmlCommonPart::IsColorChild(const XmlToken& t) {
    return XmlTokenNamed(t, "a:srgbClr") || XmlTokenNamed(t, "a:schemeClr") || XmlTokenNamed(t, "a:sysClr");
}

// Takes a colour element whose tag has just been read and leaves the tokenizer behind its end tag,
// so the caller must not skip it again. The colour is only gathered here; ResolveColor computes
// the final value. On an error out keeps its old content.
QelError DXmlCommonPart::ReadColorChild(const XmlToken& element, ColorSpec* out) {
    ColorSpec color{};
    if (XmlTokenNamed(element, "a:srgbClr")) {
        color.kind = kColorRgb;
        // The file writes red first, while the stored value has red in the lowest byte: "FF8000"
        // becomes 0x0080FF.
        color.value = DmlSwapRgb(ReadHex(XmlAttrValue(element, "val")));
    } else if (XmlTokenNamed(element, "a:schemeClr")) {
        const XmlAttribute* val = XmlTokenAttribute(element, "val");
        color.kind = kColorScheme;
        color.value = val ? SchemeColorNumberOf(val->value, val->valueLength) : 1;
    } else if (XmlTokenNamed(element, "a:sysClr")) {
        color.kind = kColorSystem;
        // The colour recorded in lastClr is used, not the system colour's name, so the result does
        // not depend on the settings of the machine.
        color.value = DmlSwapRgb(ReadHex(XmlAttrValue(element, "lastClr")));
    }
    if (element.kind == kXmlTokenStartTag) {
        // Its transforms, up to its end tag.
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (const ColorTransformInfo* x = FindColorTransform(t.text, t.textLength)) {
                color.transforms.mask |= x->bit;
                // A val of 75000 with divisor 1000 is stored as 75. The slot test guards both the
                // index and the division, as rows without a slot have divisor 0. The cap at 0xFFFF
                // keeps a huge number from wrapping in 16 bits. If a transform is repeated, the
                // last value stays.
                if (x->slot >= 0)
                    color.transforms.values[x->slot] =
                        uint16_t(std::min<uint32_t>(ReadDecimal(XmlAttrValue(t, "val")) / x->divisor, 0xFFFF));
                continue; // a transform written as a start tag ends at its own end tag, passed over above
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    }
    if (out)
        *out = color;
    return kQelOk;
}

// Reads the colour inside a wrapper such as a:solidFill and consumes the wrapper's end tag. If
// several colours are present the last one wins. An empty wrapper, or one without a known colour,
// succeeds with a zeroed ColorSpec, so callers that care must check whether a colour was set.
QelError DXmlCommonPart::ReadColorElement(const XmlToken& element, ColorSpec* out) {
    ColorSpec color{};
    if (element.kind == kXmlTokenStartTag) {
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (IsColorChild(t)) {
                if (QelError e = ReadColorChild(t, &color))
                    return e;
                continue;
            }
            // a:scrgbClr, a:hslClr, a:prstClr and anything else give no colour.
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    }
    if (out)
        *out = color;
    return kQelOk;
}

// The kColorResolved flag makes a second call do nothing. Pass force to compute the colour again,
// for instance after the theme or the colour map has changed.
void DXmlCommonPart::ResolveColor(ColorSpec* color, bool force) {
    if (!color || ((color->kind & kColorResolved) && !force))
        return;
    // A colour of no kind keeps this 0 and resolves to black. ReadLine therefore asks ColorIsSet
    // before it resolves.
    uint32_t base = 0;
    if (color->kind & kColorScheme) {
        // A slide's own part is read before its theme and colour map are linked: a scheme colour read then
        // (a table cell's fill or border) stays unresolved, so that it resolves when it is drawn instead
        // of staying black.
        if (!theme) {
            // Only a provisional value based on black. The return skips the resolved flag, so a
            // later call without force computes the colour again once a theme is there.
            color->finalColor = ApplyLuminanceTransforms(0, color->transforms);
            return;
        }
        // The colour map redirects one scheme number to another. A 0 entry means no redirection,
        // and a number beyond the map is used as it is.
        uint32_t n = color->value;
        if (n < kColorMapEntries && colorMap[n] != 0)
            n = colorMap[n];
        if (theme) {
            base = theme->GetSchemeColor(n);
            // Keeps the theme's colour as it was before the luminance transforms; finalColor holds
            // it after them.
            color->themeColor = base;
        }
    } else if (color->kind & (kColorRgb | kColorSystem)) {
        base = color->value;
    }
    color->finalColor = ApplyLuminanceTransforms(base, color->transforms);
    color->kind |= kColorResolved;
}

// The colour is resolved between reading and applying because SetSolidFill takes finalColor. With
// a null shape the element is still read to its end and the colour goes only to out.
QelError DXmlCommonPart::ReadSolidFill(const XmlToken& element, ShapeProperties* shape, ColorSpec* out) {
    ColorSpec color{};
    if (QelError e = ReadColorElement(element, &color))
        return e;
    ResolveColor(&color, false);
    if (shape)
        SetSolidFill(shape, color);
    if (out)
        *out = color;
    return kQelOk;
}

// Reduces a gradient of any length to two colours, a start and an end; stops in between are read
// and dropped. A null shape is allowed: the colours are then only handed back through endOut and
// startOut, as ReadLine needs them.
QelError DXmlCommonPart::ReadGradientFill(const XmlToken& element, ShapeProperties* shape, ColorSpec* endOut,
                                          ColorSpec* startOut) {
    ColorSpec start = DmlMagenta(), end = DmlMagenta();
    // Without a stop at 0 or at 100000 the gradient starts at its lowest stop and ends at its highest one
    // (a background with stops at 23000 to 100000 otherwise started in magenta).
    ColorSpec lowest{}, highest{};
    int32_t lowestPos = 0, highestPos = 0;
    bool hasStop = false, hasStart = false, hasEnd = false;
    uint32_t fillType = 0, angle = 0;
    bool hasType = false, hasAngle = false, swap = false;
    if (element.kind == kXmlTokenStartTag) {
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:lin")) {
                fillType = 7;
                hasType = true;
                if (const char* ang = XmlAttrValue(t, "ang")) {
                    GradientAngleFor(ReadSigned(ang), &angle, &swap);
                    hasAngle = true;
                }
            } else if (XmlTokenNamed(t, "a:path")) {
                const char* path = XmlAttrValue(t, "path");
                // Only the first letter is looked at: "rect" gives 5, while "circle", "shape" or a
                // missing attribute gives 6.
                fillType = (path && path[0] == 'r') ? 5 : 6;
                hasType = true;
            } else if (XmlTokenNamed(t, "a:gsLst") && t.kind == kXmlTokenStartTag) {
                // Kept in its own variable because t is reused for the tokens inside the list.
                const int32_t listDepth = t.depth;
                for (;;) {
                    if (QelError e = Next(&t))
                        return e;
                    if (XmlEndsAt(t, listDepth))
                        break;
                    if (!XmlIsElement(t))
                        continue;
                    if (XmlTokenNamed(t, "a:gs")) {
                        const int32_t pos = ReadSigned(XmlAttrValue(t, "pos"));
                        ColorSpec stop{};
                        if (QelError e = ReadColorElement(t, &stop))
                            return e;
                        if (pos == 0)
                            start = stop, hasStart = true;
                        else if (pos == 100000)
                            end = stop, hasEnd = true;
                        // hasStop makes the first stop count whatever its position. At equal
                        // positions the first stop stays lowest and the last becomes highest: with
                        // stops at 23000, 60000 and 60000, the third one is the end colour.
                        if (!hasStop || pos < lowestPos)
                            lowest = stop, lowestPos = pos;
                        if (!hasStop || pos >= highestPos)
                            highest = stop, highestPos = pos;
                        hasStop = true;
                        continue;
                    }
                    if (t.kind == kXmlTokenStartTag)
                        if (QelError e = SkipElement())
                            return e;
                }
                continue;
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    }
    // The replacements must be made before the swap below, which exchanges the finished ends. A
    // stop exactly at 0 or 100000 takes precedence over them.
    if (hasStop && !hasStart)
        start = lowest;
    if (hasStop && !hasEnd)
        end = highest;
    // GradientAngleFor reuses the same fill angle for opposite directions, so the direction is
    // restored by exchanging the colours. Doing it here keeps the returned colours and the shape's
    // entries in agreement.
    if (swap)
        std::swap(start, end);
    ResolveColor(&start, false);
    ResolveColor(&end, false);
    if (endOut)
        *endOut = end;
    if (startOut)
        *startOut = start;
    if (!shape)
        return kQelOk;
    SetShapeProperty(shape, 0x0181, end.finalColor, 0xFFFF0000);
    SetShapeProperty(shape, 0x0183, start.finalColor, 0xFFFF0000);
    if (hasType)
        SetShapeProperty(shape, 0x0180, fillType, 0xFFFF0000);
    if (hasAngle)
        SetShapeProperty(shape, 0x018B, angle, 0xFFFF0000);
    // Written with flags 0, so the entry no longer counts as set and a value from an earlier fill
    // does not remain.
    SetShapeProperty(shape, 0x018C, 0, 0, 0);
    if (hasType && fillType == 6) {
        SetShapeProperty(shape, 0x018F, 0x8000, 0xFFFF0000);
        SetShapeProperty(shape, 0x0190, 0x8000, 0xFFFF0000);
    }
    // As with a solid fill, the entry 0x01FF is replaced as a whole by the second of these calls,
    // so the line has to be read after the gradient.
    SetShapeProperty(shape, 0x01BF, 0x001F001E, 0xFFFF001E, kShapePropertySet | kShapePropertyDefault);
    SetShapeProperty(shape, 0x01FF, 0x00080016, 0xFFFF0000, kShapePropertySet | kShapePropertyDefault);
    shape->shapeType = 1;
    shape->shapeId = 0x0C01;
    shape->shapeFlags = 0x0C00;
    shape->presence |= kShapeHasHeader | kShapeHasPropertyTable;
    return kQelOk;
}

// An empty element without attributes says nothing about the line and leaves the shape as it was.
// Any other form switches the line on first, and a:noFill may then switch it off again. A null
// shape is allowed and only moves the tokenizer past the element.
QelError DXmlCommonPart::ReadLine(const XmlToken& element, ShapeProperties* shape) {
    if (element.kind == kXmlTokenEmptyElement && element.attributeCount == 0)
        return kQelOk;
    PresShapePropertyEntry scratchBooleans{};
    // The scratch entry lets the code below change the bits without testing for a null shape. Id
    // 0x01FF is in the id table, so the lookup succeeds for a real shape.
    PresShapePropertyEntry* booleans = shape ? ShapePropertyById(shape, 0x01FF) : &scratchBooleans;
    booleans->flags |= kShapePropertySet;
    // The bits are merged in rather than written with SetShapeProperty, because the same entry
    // holds bits that the fill has set.
    booleans->value |= 0x00080008;
    if (const char* w = XmlAttrValue(element, "w"))
        SetShapeProperty(shape, 0x01CB, ReadDecimal(w), 0xFFFF0000);
    if (element.kind != kXmlTokenStartTag)
        return kQelOk;
    ColorSpec colour{};
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (!XmlIsElement(t))
            continue;
        const bool empty = t.kind == kXmlTokenEmptyElement;
        const bool head = XmlTokenNamed(t, "a:headEnd"), tail = XmlTokenNamed(t, "a:tailEnd");
        if (empty && XmlTokenNamed(t, "a:noFill")) {
            booleans->value &= ~0x00080008u;
        } else if (empty && (head || tail)) {
            if (const char* type = XmlAttrValue(t, "type")) {
                // "none" and any unlisted type stay 0. The three pointed types share the value 1,
                // so they cannot be told apart afterwards.
                uint32_t v = 0;
                if (DmlValueIs(type, "arrow") || DmlValueIs(type, "stealth") || DmlValueIs(type, "triangle"))
                    v = 1;
                else if (DmlValueIs(type, "diamond"))
                    v = 3;
                else if (DmlValueIs(type, "oval"))
                    v = 4;
                SetShapeProperty(shape, head ? 0x01D0 : 0x01D1, v, 0xFFFF0000);
            }
            // Anything other than "sm" and "med", which includes "lg", counts as large. An absent
            // attribute does not get here and leaves its entry unchanged.
            auto size = [](const char* s) -> uint32_t { return DmlValueIs(s, "sm") ? 0 : DmlValueIs(s, "med") ? 1 : 2; };
            if (const char* w = XmlAttrValue(t, "w"))
                SetShapeProperty(shape, head ? 0x01D2 : 0x01D4, size(w), 0xFFFF0000);
            if (const char* len = XmlAttrValue(t, "len"))
                SetShapeProperty(shape, head ? 0x01D3 : 0x01D5, size(len), 0xFFFF0000);
        } else if (XmlTokenNamed(t, "a:solidFill")) {
            if (QelError e = ReadColorElement(t, &colour))
                return e;
        } else if (XmlTokenNamed(t, "a:gradFill")) {
            // A line has room for one colour, so the gradient's end colour is used and its start
            // is dropped. The null shape matters: passing the real one would replace the shape's
            // fill with the line's gradient.
            ColorSpec start{};
            if (QelError e = ReadGradientFill(t, nullptr, &colour, &start))
                return e;
        } else if (t.kind == kXmlTokenStartTag) {
            if (QelError e = SkipElement())
                return e;
        }
    }
    // Without a colour the line is written as black. A gradient's colour usually arrives resolved,
    // and ResolveColor then leaves it alone.
    uint32_t lineColor = 0;
    if (ColorIsSet(colour)) {
        ResolveColor(&colour, false);
        lineColor = colour.finalColor;
    }
    SetShapeProperty(shape, 0x01C0, lineColor, 0xFFFF0000);
    return kQelOk;
}

// Reads only colours that carry their own RGB value, so no theme is needed. Scheme colours are
// passed over, and so are transforms inside the colour. If nothing is found, rgb keeps its old
// value and found is the only sign of it.
QelError DXmlCommonPart::ReadRgbColor(const XmlToken& element, uint32_t* rgb, bool* found) {
    if (found)
        *found = false;
    if (element.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        const bool srgb = XmlTokenNamed(t, "a:srgbClr"), sys = XmlTokenNamed(t, "a:sysClr");
        if (srgb || sys) {
            if (rgb)
                *rgb = DmlSwapRgb(ReadHex(XmlAttrValue(t, srgb ? "val" : "lastClr")));
            if (found)
                *found = true;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// Looks only at the attributes. If the font element was written as a start tag, the caller still
// has to skip to its end. When found comes back false, index has not been written and an inherited
// font should be kept.
QelError DXmlCommonPart::ReadFont(const XmlToken& element, uint32_t* index, bool* found) {
    if (found)
        *found = false;
    const char* typeface = XmlAttrValue(element, "typeface");
    if (typeface && typeface[0] == '+') {
        // The theme's latin faces stand behind +mj-lt and +mn-lt (the other references name faces of
        // scripts this drawing has no place for).
        const bool major = std::strcmp(typeface, "+mj-lt") == 0, minor = std::strcmp(typeface, "+mn-lt") == 0;
        // A font theme set on its own takes precedence over the part's theme.
        const DXmlThemePart* faces = fontTheme ? fontTheme : theme;
        if (faces && ((major && faces->hasMajorFont) || (minor && faces->hasMinorFont))) {
            if (index)
                *index = major ? faces->majorFont : faces->minorFont;
            if (found)
                *found = true;
        }
        // Returns even when no face was found, so that a reference such as "+mn-ea" is not added
        // to the font table as if it were the name of a face.
        return kQelOk;
    }
    if (!typeface || !fonts)
        return kQelOk;
    const int32_t charset = ReadSigned(XmlAttrValue(element, "charset"));
    const int32_t pitchFamily = ReadSigned(XmlAttrValue(element, "pitchFamily"));
    uint32_t at = 0;
    // The casts keep the bit pattern of negative attributes: a charset of -122 is passed as
    // 0xFFFFFF86.
    if (QelError e = FontTableAdd(fonts, typeface, uint32_t(charset), uint32_t(pitchFamily), &at))
        return e;
    if (index)
        *index = at;
    if (found)
        *found = true;
    return kQelOk;
}

// Lays the element over what the record already holds: only properties present in the XML are
// changed, and each sets its flag. Calling it for a style and then for a run thus gives the run
// its inherited values. With a null out the element is still read to its end.
QelError DXmlCommonPart::ReadCharacterProperties(const XmlToken& element, CharacterProperties* out) {
    CharacterProperties scratchRecord{};
    CharacterProperties* c = out ? out : &scratchRecord;
    // A run read over a style's record: an explicit "off" clears what the style set.
    auto setStyle = [c](uint32_t bit, bool on) {
        // Set for "off" as well, so that an explicit off counts as given. Bold, italic and
        // underline share this one flag.
        c->flags |= kCharStyle;
        c->styleBits = on ? c->styleBits | bit : c->styleBits & ~bit;
    };
    if (const char* b = XmlAttrValue(element, "b"))
        setStyle(kStyleBold, XmlBooleanTrue(b));
    if (const char* i = XmlAttrValue(element, "i"))
        setStyle(kStyleItalic, XmlBooleanTrue(i));
    // Every underline style except "none" is reduced to the same single bit.
    if (const char* u = XmlAttrValue(element, "u"))
        setStyle(kStyleUnderline, !DmlValueIs(u, "none"));
    if (const char* cap = XmlAttrValue(element, "cap")) {
        // Small capitals are drawn as the text is written: only all capitals change the letters drawn.
        c->flags |= kCharCaps;
        c->caps = DmlValueIs(cap, "all") ? kCapsAll : kCapsNone;
    }
    if (const char* sz = XmlAttrValue(element, "sz")) {
        c->flags |= kCharSize;
        // Hundredths of a point become whole points and the rest is cut off: 1850 gives 18.
        c->fontSize = DmlClampInt16(ReadDecimal(sz) / 100);
    }
    if (element.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "a:latin")) {
            uint32_t font = 0;
            bool has = false;
            if (QelError e = ReadFont(t, &font, &has))
                return e;
            if (has) {
                c->font = DmlClampInt16(font);
                c->flags |= kCharFont;
            }
        } else if (XmlTokenNamed(t, "a:solidFill") && t.kind == kXmlTokenStartTag) {
            ColorSpec colour{};
            if (QelError e = ReadColorElement(t, &colour))
                return e;
            // The record keeps only the final colour, not its scheme number, so it cannot be
            // resolved again later. The theme and colour map must be linked before this point for
            // a scheme colour to come out right.
            ResolveColor(&colour, false);
            c->color = colour.finalColor;
            c->flags |= kCharColor;
            continue; // ReadColorElement took its end tag
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// Lays the element over the paragraph record in the same way as ReadCharacterProperties does, and
// sends a nested a:defRPr to character. Each branch must leave the tokenizer behind the child it
// handled, or the loop would take that child's contents for paragraph properties.
QelError DXmlCommonPart::ReadParagraphProperties(const XmlToken& element, ParagraphProperties* out,
                                                 CharacterProperties* character) {
    ParagraphProperties scratchRecord{};
    ParagraphProperties* p = out ? out : &scratchRecord;
    if (const char* algn = XmlAttrValue(element, "algn")) {
        // Centre is 1 and right is 2; left, justified and any other value become 0.
        p->alignment = DmlValueIs(algn, "ctr") ? 1 : DmlValueIs(algn, "r") ? 2 : 0;
        p->flags |= kParaAlignment;
    }
    const char* marL = XmlAttrValue(element, "marL");
    const char* indent = XmlAttrValue(element, "indent");
    // Either attribute sets both fields and both flags, because the stored indent is a position
    // that already includes the margin.
    if (marL || indent) {
        const int32_t margin = ReadSigned(marL), first = ReadSigned(indent);
        // The exact EMU values are kept next to the rounded master units, including a positive
        // indent that the field below leaves out.
        ParagraphXmlSetMarginEmu(*p, margin);
        ParagraphXmlSetIndentEmu(*p, first);
        p->leftMargin = DmlClampInt16(EmuToMaster(margin));
        // A positive indent does not move the first line.
        p->indent = first < 0 ? DmlClampInt16(EmuToMaster(int64_t(margin) + first)) : p->leftMargin;
        p->flags |= kParaLeftMargin | kParaIndent;
    }
    if (const char* tab = XmlAttrValue(element, "defTabSz")) {
        p->defaultTabSize = DmlClampInt16(EmuToMaster(ReadDecimal(tab)));
        p->flags |= kParaDefaultTab;
    }
    if (element.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        const bool empty = t.kind == kXmlTokenEmptyElement;
        const bool lnSpc = XmlTokenNamed(t, "a:lnSpc"), spcBef = XmlTokenNamed(t, "a:spcBef"),
                   spcAft = XmlTokenNamed(t, "a:spcAft");
        if (!empty && (lnSpc || spcBef || spcAft)) {
            // The three spacing elements have the same content, so one loop serves them and the
            // field and its flag are chosen here.
            int32_t* field = lnSpc ? &p->lineSpacing : spcBef ? &p->spaceBefore : &p->spaceAfter;
            const uint32_t bit = lnSpc ? kParaLineSpacing : spcBef ? kParaSpaceBefore : kParaSpaceAfter;
            const int32_t spacingDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, spacingDepth))
                    break;
                if (t.kind == kXmlTokenEmptyElement) {
                    const char* val = XmlAttrValue(t, "val");
                    if (val && XmlTokenNamed(t, "a:spcPct")) {
                        *field = DmlPercent(val);
                        p->flags |= bit;
                    } else if (val && XmlTokenNamed(t, "a:spcPts")) {
                        *field = DmlPoints(val);
                        p->flags |= bit;
                    }
                } else if (t.kind == kXmlTokenStartTag) {
                    if (QelError e = SkipElement())
                        return e;
                }
            }
            continue;
        }
        if (XmlTokenNamed(t, "a:defRPr")) {
            CharacterProperties scratchCharacter{};
            if (QelError e = ReadCharacterProperties(t, character ? character : &scratchCharacter))
                return e;
            continue; // it read up to its own end tag
        }
        if (empty && XmlTokenNamed(t, "a:buChar")) {
            p->bulletFlags = 1;
            p->flags |= kParaBulletFlags;
            // A character bullet replaces a number inherited from a style (start and scheme stay).
            ParagraphXmlAutoNumber(*p) &= ~kParaXmlNumbered;
            if (const XmlAttribute* ch = XmlTokenAttribute(t, "char")) {
                std::u16string text;
                (void)DecodeXmlText(ch->value, ch->valueLength, &text); // the units decoded so far serve
                // Only the first UTF-16 unit is kept. With empty or zero text the bullet is still
                // switched on, but the character already in the record stays.
                if (!text.empty() && text[0] != 0) {
                    p->bulletChar = uint16_t(text[0]);
                    p->flags |= kParaBulletChar;
                }
            }
        } else if (empty && XmlTokenNamed(t, "a:buAutoNum")) {
            p->bulletFlags = 1;
            // The record has no place for a number, so it gets the ordinary round bullet (U+2022),
            // and the numbering itself goes into the auto-number word.
            p->bulletChar = 0x2022;
            p->flags |= kParaBulletFlags | kParaBulletChar;
            // The word combines the numbered flag, the scheme in bits 8 to 15 and the start number
            // from bit 16 up. "arabicPeriod" is scheme 3, so with startAt 5 the numeric part is
            // 0x00050300. A missing type is stored like an unknown one.
            uint32_t word = kParaXmlNumbered;
            if (const XmlAttribute* type = XmlTokenAttribute(t, "type"))
                word |= (AutoNumberSchemeNumber(type->value, type->valueLength) & 0xFF) << 8;
            else
                word |= kAutoNumberSchemeCount << 8;
            if (const char* startAt = XmlAttrValue(t, "startAt")) {
                const uint32_t n = ReadDecimal(startAt);
                // A start outside 1 to 32767 is ignored and the word then says that no start was
                // given.
                if (n >= 1 && n <= 32767)
                    word |= kParaXmlStartGiven | (n << 16);
            }
            // Assigned rather than merged, so an inherited scheme or start number does not survive
            // a new a:buAutoNum.
            ParagraphXmlAutoNumber(*p) = word;
        } else if (XmlTokenNamed(t, "a:buBlip")) {
            p->bulletFlags = 1;
            ParagraphXmlAutoNumber(*p) &= ~kParaXmlNumbered;
            // The picture itself is not read here; the round bullet is recorded as the character
            // and the element's content is skipped.
            p->bulletChar = 0x2022;
            p->flags |= kParaBulletFlags | kParaBulletChar;
            if (!empty)
                if (QelError e = SkipElement())
                    return e;
        } else if (empty && XmlTokenNamed(t, "a:buFont")) {
            uint32_t font = 0;
            bool has = false;
            if (QelError e = ReadFont(t, &font, &has))
                return e;
            if (has) {
                p->bulletFont = uint16_t(std::min<uint32_t>(font, 0xFFFF));
                p->flags |= kParaBulletFont;
            }
        } else if (empty && XmlTokenNamed(t, "a:buSzPct")) {
            // Percent and points share bulletSize and are told apart by sign: 75000 in a:buSzPct
            // gives 75, and 1000 in a:buSzPts gives -80.
            p->bulletSize = DmlClampInt16(DmlPercent(XmlAttrValue(t, "val")));
            p->flags |= kParaBulletSize;
        } else if (empty && XmlTokenNamed(t, "a:buSzPts")) {
            p->bulletSize = DmlClampInt16(DmlPoints(XmlAttrValue(t, "val")));
            p->flags |= kParaBulletSize;
        } else if (empty && XmlTokenNamed(t, "a:buNone")) {
            p->bulletFlags = 0;
            p->flags &= ~kParaBulletFlags;
        } else if (!empty && XmlTokenNamed(t, "a:buClr")) {
            ColorSpec colour{};
            if (QelError e = ReadColorElement(t, &colour))
                return e;
            ResolveColor(&colour, false);
            p->bulletColor = colour.finalColor;
            p->flags |= kParaBulletColor;
        } else if (!empty) {
            if (QelError e = SkipElement())
                return e;
        }
    }
}

// Finds one level of the list style at offset and lays it over the two records, which are not
// cleared first. A level the list does not define leaves them as they were and is no error.
QelError DXmlCommonPart::ReadListStyleLevel(uint32_t level, uint32_t offset, const char* listStyleName,
                                            ParagraphProperties* paragraph, CharacterProperties* character) {
    (void)listStyleName; // the element at offset is the list style whatever its name
    // Levels count from 0 here but from 1 in the element names: level 0 is a:lvl1pPr and level 8
    // is a:lvl9pPr. The limit also keeps the name at 9 characters, well within the buffer below.
    if (level > 8)
        return generalErrInvalidParameter;
    if (QelError e = StartTokenizerAt(offset))
        return e;
    char wanted[16];
    snprintf(wanted, sizeof(wanted), "a:lvl%upPr", unsigned(level + 1));
    XmlToken t{};
    // Passes over whatever stands before the first element. An end tag stops the search too, so it
    // does not run on into the content that follows.
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlIsElement(t) && t.kind != kXmlTokenEndTag);
    if (t.kind != kXmlTokenStartTag)
        return kQelOk; // an empty list style, or no element at the offset
    const int32_t depth = t.depth;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, wanted)) {
            if (QelError e = ReadParagraphProperties(t, paragraph, character))
                return e;
            // Reads on to the end of the list even after a match, so an error further down is
            // still returned, and a repeated level is laid over the first.
            continue;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

}  // namespace vistrel
