// The DrawingML readers every slideshow part shares: colours with their transforms against a generated
// theme, gradient angles, lines, fonts, character and paragraph properties and list-style levels.
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

// A theme with distinct colours in all twelve slots (RRGGBB as written).
const char kTheme[] =
    "<?xml version=\"1.0\"?><a:theme xmlns:a=\"x\" name=\"t\"><a:themeElements><a:clrScheme name=\"c\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme></a:themeElements></a:theme>";

// A theme and a part in memory, loaded and linked, with the test's XML wrapped in a root element
// <r>. The part is given a pointer to the theme beside it, so the theme is declared first: it is
// built before the part and destroyed after it. Load failures are reported with EXPECT because a
// gtest ASSERT can't be used in a constructor, so a test goes on after one.
struct ColourWorld {
    explicit ColourWorld(const std::string& body) : theme(kTheme), part("<r xmlns:a=\"x\">" + body + "</r>") {
        EXPECT_EQ(theme.Load(), kQelOk);
        EXPECT_EQ(part.Load(), kQelOk);
        part.SetTheme(&theme);
    }
    MemoryPart<DXmlThemePart> theme;
    MemoryPart<DXmlCommonPart> part;
};

// Colours here hold red in the low byte, so 4F81BD in the XML is 0xBD814F in the code. The
// luminance runs from 0 to 240.
int32_t Luminance(uint32_t rgb) {
    int32_t h, l, s;
    RgbToHls(rgb, &h, &l, &s);
    return l;
}

// One colour per row, as the parent element <c> of the colour: what is read and what it resolves to.
// final -1: checked through the luminance instead (lum). A note names where ECMA-376 would differ.
TEST(DrawingMlColourTest, ColoursAndEveryTransformAgainstAGeneratedTheme) {
    // The luminances follow from the percentages on the 0-240 scale. D5D5D5 starts at 200: lumMod
    // 75% gives 150, and lumOff 40% then adds 96, which makes 246 and is capped at 240. 808080
    // starts at 120, and 120 + 96 = 216. A tint of 40 gives 240 + 40 - 96 = 184, and a tint of 200
    // gives 240 + 200 - 480 = -40, kept at 0.
    struct Case {
        const char* xml;
        uint32_t kind;
        // The transform bits that reading must leave, including those of transforms that don't
        // change the colour. The long row names 23 transforms and expects 23 bits, 1 to 17 and 20
        // to 25. In the last row the tint inside an unknown element must not show up here.
        uint32_t mask;
        // Signed and 64 bits wide, so that -1 can mean "not checked" while 0 stays a real
        // expectation, black.
        int64_t final;
        int32_t lum;
        const char* ecma; // deliberate difference from ECMA-376, or null
    } cases[] = {
        {"<a:srgbClr val=\"4F81BD\"/>", kColorRgb, 0, 0xBD814F, -1, nullptr},
        {"<a:srgbClr val=\"4f81bd\"></a:srgbClr>", kColorRgb, 0, 0xBD814F, -1, nullptr},
        {"<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/>", kColorSystem, 0, 0xFFFFFF, -1, nullptr},
        {"<a:schemeClr val=\"accent1\"/>", kColorScheme, 0, 0xBD814F, -1, nullptr},
        {"<a:schemeClr val=\"accent6\"/>", kColorScheme, 0, 0x4696F7, -1, nullptr},
        {"<a:schemeClr val=\"dk2\"/>", kColorScheme, 0, 0x7D491F, -1, nullptr},
        {"<a:schemeClr val=\"lt2\"/>", kColorScheme, 0, 0xE1ECEE, -1, nullptr},
        {"<a:schemeClr val=\"bg1\"/>", kColorScheme, 0, 0xFFFFFF, -1, "no colour map: bg1 is lt1"},
        {"<a:schemeClr val=\"tx1\"/>", kColorScheme, 0, 0x000000, -1, nullptr},
        {"<a:schemeClr val=\"tx2\"/>", kColorScheme, 0, 0x7D491F, -1, nullptr},
        {"<a:schemeClr val=\"hlink\"/>", kColorScheme, 0, 0xFF0000, -1, nullptr},
        {"<a:schemeClr val=\"folHlink\"/>", kColorScheme, 0, 0x800080, -1, nullptr},
        {"<a:schemeClr val=\"phClr\"/>", kColorScheme, 0, 0xCCCCCC, -1, "placeholder colour outside a style: grey"},
        {"<a:schemeClr val=\"nonsense\"/>", kColorScheme, 0, 0xBD814F, -1, "an unknown name reads as accent1"},
        {"<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/>", 0, 0, 0, -1, "scRGB gives no colour"},
        {"<a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/>", 0, 0, 0, -1, "HSL gives no colour"},
        {"<a:prstClr val=\"red\"/>", 0, 0, 0, -1, "preset colours give no colour"},
        // Grey D5D5D5 has luminance 200 on the 0-240 scale.
        {"<a:srgbClr val=\"D5D5D5\"><a:lumMod val=\"75000\"/></a:srgbClr>", kColorRgb, kXfLumMod, 0x9F9F9F, 150, nullptr},
        {"<a:srgbClr val=\"D5D5D5\"><a:lumMod val=\"75000\"/><a:lumOff val=\"40000\"/></a:srgbClr>", kColorRgb,
         kXfLumMod | kXfLumOff, 0xFFFFFF, 240, nullptr},
        {"<a:srgbClr val=\"808080\"><a:lumOff val=\"40000\"/></a:srgbClr>", kColorRgb, kXfLumOff, -1, 216, nullptr},
        {"<a:srgbClr val=\"D5D5D5\"><a:shade val=\"50000\"/></a:srgbClr>", kColorRgb, kXfShade, -1, 100,
         "shade scales the luminance, not linear RGB"},
        {"<a:srgbClr val=\"000000\"><a:tint val=\"40000\"/></a:srgbClr>", kColorRgb, kXfTint, 0xC3C3C3, 184,
         "the program's tint: L = 240 + t - 2.4t whatever L was"},
        {"<a:srgbClr val=\"FFFFFF\"><a:tint val=\"40000\"/></a:srgbClr>", kColorRgb, kXfTint, 0xC3C3C3, 184,
         "the program's tint"},
        {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"200000\"/></a:schemeClr>", kColorScheme, kXfLumMod, 0xFFFFFF,
         240, nullptr},
        // Below 0: kept at black, with no channel spilling into its neighbour.
        {"<a:schemeClr val=\"accent1\"><a:tint val=\"200000\"/></a:schemeClr>", kColorScheme, kXfTint, 0x000000, 0,
         nullptr},
        {"<a:srgbClr val=\"C0504D\"><a:tint val=\"65535000\"/></a:srgbClr>", kColorRgb, kXfTint, 0x000000, 0,
         nullptr},
        {"<a:srgbClr val=\"D5D5D5\"><a:lumMod val=\"-50000\"/></a:srgbClr>", kColorRgb, kXfLumMod, 0x000000, 0,
         "a negative value reads as 0"},
        // Read and kept, the colour unchanged (not even moved by a round trip through the 0-240 scale).
        // C0504D would come back as C0514E from that round trip.
        {"<a:srgbClr val=\"C0504D\"><a:alpha val=\"50000\"/></a:srgbClr>", kColorRgb, kXfAlpha, 0x4D50C0, -1,
         "alpha is for the renderer"},
        {"<a:srgbClr val=\"C0504D\"><a:alphaMod val=\"1\"/><a:alphaOff val=\"1\"/><a:blue val=\"1\"/>"
         "<a:blueMod val=\"1\"/><a:blueOff val=\"1\"/><a:comp/><a:gamma/><a:gray/><a:green val=\"1\"/>"
         "<a:greenMod val=\"1\"/><a:greenOff val=\"1\"/><a:hue val=\"1\"/><a:hueMod val=\"1\"/><a:hueOff val=\"1\"/>"
         "<a:inv/><a:invGamma/><a:lum val=\"1\"/><a:red val=\"1\"/><a:redMod val=\"1\"/><a:redOff val=\"1\"/>"
         "<a:sat val=\"1\"/><a:satMod val=\"1\"/><a:satOff val=\"1\"/></a:srgbClr>",
         kColorRgb, 0x03F3FFFE, 0x4D50C0, -1,
         "ECMA-376 applies these; this model keeps them only"},
        {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"100000\"/><a:unknown><a:tint val=\"1\"/></a:unknown>"
         "</a:srgbClr>",
         kColorRgb, kXfLumMod, 0xBD814F, 126, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ColourWorld w(std::string("<c n=\"1\">") + c.xml + "</c>");
        XmlToken t{};
        ASSERT_EQ(w.part.Find("c", &t), kQelOk);
        ColorSpec colour{};
        ASSERT_EQ(w.part.ReadColorElement(t, &colour), kQelOk);
        // Compared before resolving, because ResolveColor adds kColorResolved to the kind. The
        // rows for scRGB, HSL and preset colours expect kind 0 here, and they too must be marked
        // as resolved afterwards, as black.
        EXPECT_EQ(colour.kind, c.kind);
        EXPECT_EQ(colour.transforms.mask, c.mask);
        w.part.ResolveColor(&colour, false);
        EXPECT_TRUE(colour.kind & kColorResolved);
        if (c.final >= 0)
            EXPECT_EQ(colour.finalColor, uint32_t(c.final)) << std::hex << colour.finalColor;
        // A tolerance of 1, since a colour taken to whole luminance steps and back to 8-bit
        // channels can land one step off.
        if (c.lum >= 0)
            EXPECT_NEAR(Luminance(colour.finalColor), c.lum, 1) << std::hex << colour.finalColor;
        // A channel that overflowed upwards out of blue would show in the top byte.
        EXPECT_EQ(colour.finalColor >> 24, 0u);
    }
}

// Percentages are kept in whole percent and angles in whole degrees: alpha 40000 becomes 40, and
// hue 5400000, in 60000ths of a degree, becomes 90. Values that don't fit 16 bits are clamped, not
// wrapped: the negative hueOff reads as 0 and the huge tint as 0xFFFF. A transform that was not
// given, here shade, also answers 0, so only the mask tells it from a real 0.
TEST(DrawingMlColourTest, TransformValuesAreKeptInTheirSlots) {
    ColourWorld w("<c n=\"1\"><a:srgbClr val=\"000000\"><a:alpha val=\"40000\"/><a:hue val=\"5400000\"/>"
                  "<a:hueOff val=\"-60000\"/><a:satMod val=\"175000\"/><a:tint val=\"99999999999\"/>"
                  "<a:lumOff val=\"12000\"></a:lumOff></a:srgbClr></c>");
    XmlToken t{};
    ASSERT_EQ(w.part.Find("c", &t), kQelOk);
    ColorSpec colour{};
    ASSERT_EQ(w.part.ReadColorElement(t, &colour), kQelOk);
    struct Expect {
        uint32_t bit;
        uint16_t value;
    } expects[] = {{kXfAlpha, 40}, {kXfHue, 90}, {kXfHueOff, 0}, {kXfSatMod, 175}, {kXfTint, 0xFFFF}, {kXfLumOff, 12},
                   {kXfShade, 0}};
    for (const Expect& e : expects)
        EXPECT_EQ(ColorTransformValue(colour, e.bit), e.value) << std::hex << e.bit;
    uint32_t count = 0;
    const ColorTransformInfo* table = ColorTransformTable(&count);
    ASSERT_EQ(count, 28u);
    // Not every transform has a value slot; a negative slot marks one without. The others must be
    // numbered 0, 1, 2 and so on in table order with no gap or repeat, and the last check ties
    // their number to kColorTransformSlots. A transform added to the table therefore has to keep
    // both the bit order and the slot order.
    uint32_t slots = 0;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].bit, 1u << i) << table[i].name;
        if (table[i].slot >= 0)
            EXPECT_EQ(uint32_t(table[i].slot), slots++) << table[i].name;
    }
    EXPECT_EQ(slots, kColorTransformSlots);
}

TEST(DrawingMlColourTest, ColourMapAndThemeLookups) {
    struct Case {
        const char* name;
        // Both are scheme colour numbers as SchemeColorNumberOf gives them: entry 11 (tx1) set to
        // 16 makes tx1 read as dk1. Entry 0 is free to mean "none" because the numbers start at 1.
        uint32_t mapFrom, mapTo; // colour map entry set before resolving (0: none)
        uint32_t expected;
    } cases[] = {
        {"tx1", 11, 16, 0x000000},  // tx1 -> dk1
        {"tx1", 11, 13, 0xFFFFFF},  // tx1 -> lt1 (a dark slide)
        {"bg1", 7, 16, 0x000000},   // bg1 -> dk1
        {"bg2", 8, 17, 0x7D491F},   // bg2 -> dk2
        {"accent2", 2, 6, 0x4696F7}, // a mapped accent
        {"dk1", 0, 0, 0x000000},    // 16 is past the map: never remapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourWorld w(std::string("<c n=\"1\"><a:schemeClr val=\"") + c.name + "\"/></c>");
        // The map is consulted when a colour is resolved, not when it is read, so setting it at
        // any point before ResolveColor would do.
        if (c.mapFrom)
            w.part.ColorMap()[c.mapFrom] = c.mapTo;
        XmlToken t{};
        ASSERT_EQ(w.part.Find("c", &t), kQelOk);
        ColorSpec colour{};
        ASSERT_EQ(w.part.ReadColorElement(t, &colour), kQelOk);
        w.part.ResolveColor(&colour, false);
        EXPECT_EQ(colour.finalColor, c.expected);
        // No transforms are given, so the colour looked up in the theme and the final colour must
        // agree.
        EXPECT_EQ(colour.themeColor, c.expected);
    }
    // Without a theme a scheme colour is black, but it stays unresolved: a slide's part is read before its
    // theme is linked, and its colours must come out in the theme's once it is. A colour resolved through a
    // theme stays until forced.
    ColourWorld w("<c n=\"1\"><a:schemeClr val=\"accent1\"/></c>");
    XmlToken t{};
    ASSERT_EQ(w.part.Find("c", &t), kQelOk);
    ColorSpec colour{};
    ASSERT_EQ(w.part.ReadColorElement(t, &colour), kQelOk);
    // Takes away the theme that ColourWorld linked, to resolve the same ColorSpec first without
    // one and then with it.
    w.part.SetTheme(nullptr);
    w.part.ResolveColor(&colour, false);
    EXPECT_EQ(colour.finalColor, 0u);
    w.part.SetTheme(&w.theme);
    w.part.ResolveColor(&colour, false);
    EXPECT_EQ(colour.finalColor, 0xBD814Fu);
    // The new map entry doesn't reach a colour that is already resolved: the plain call keeps
    // accent1's value, and the forced call looks it up again and gives black. After a change of
    // map or theme, colours resolved earlier have to be forced.
    w.part.ColorMap()[1] = 16; // accent1 now read as dk1, black
    w.part.ResolveColor(&colour, false);
    EXPECT_EQ(colour.finalColor, 0xBD814Fu);
    w.part.ResolveColor(&colour, true);
    EXPECT_EQ(colour.finalColor, 0u);
}

TEST(DrawingMlColourTest, SchemeNamesMatchByTheirListedStart) {
    // A longer name still matches through its start, so "tx1x" reads as tx1, but a shorter one
    // such as "tx" does not. Case matters, so "DK1" is unknown. Whatever isn't found gives 1, the
    // same number as accent1, so a caller can't tell an unknown name from accent1 by the result.
    struct Case {
        const char* name;
        uint32_t number;
    } cases[] = {{"accent1", 1}, {"accent6", 6}, {"bg1", 7},   {"bg2", 8},    {"folHlink", 9}, {"hlink", 10},
                 {"tx1", 11},    {"tx2", 12},    {"lt1", 13},  {"lt2", 14},   {"phClr", 15},   {"dk1", 16},
                 {"dk2", 17},    {"tx1x", 11},   {"tx", 1},    {"", 1},       {"accent7", 1},  {"DK1", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SchemeColorNumberOf(c.name, uint32_t(strlen(c.name))), c.number) << c.name;
}

// ---- Fills and lines ----

uint32_t Prop(const ShapeProperties& s, uint32_t id) {
    // ShapePropertyById takes a non-const pointer, so the const is cast away just to read. The
    // result is dereferenced at once, so id must be one that the lookup finds.
    return ShapePropertyById(const_cast<ShapeProperties*>(&s), id)->value;
}
uint32_t PropFlags(const ShapeProperties& s, uint32_t id) {
    return ShapePropertyById(const_cast<ShapeProperties*>(&s), id)->flags;
}

TEST(DrawingMlFillTest, SolidFillSetsTheFillEntries) {
    ColourWorld w("<a:solidFill n=\"1\"><a:schemeClr val=\"accent2\"><a:lumMod val=\"100000\"/></a:schemeClr>"
                  "</a:solidFill>");
    XmlToken t{};
    ASSERT_EQ(w.part.Find("a:solidFill", &t), kQelOk);
    ShapeProperties shape{};
    ColorSpec colour{};
    ASSERT_EQ(w.part.ReadSolidFill(t, &shape, &colour), kQelOk);
    // Masked, since the colour's kind may carry flags such as kColorResolved beside the kind
    // itself.
    EXPECT_EQ(colour.kind & kColorKindMask, kColorScheme);
    // Compared by luminance and not exactly: lumMod 100000 changes nothing in principle, but it
    // sends the colour through the 0-240 scale, and C0504D doesn't come back from there unchanged.
    EXPECT_NEAR(Luminance(Prop(shape, 0x0181)), Luminance(0x4D50C0), 1);
    EXPECT_EQ(Prop(shape, 0x0183), 0x08000005u);
    EXPECT_EQ(Prop(shape, 0x01BF), 0x0010001Cu);
    EXPECT_EQ(ShapePropertyById(&shape, 0x01BF)->mask, 0xFFFF0010u);
    EXPECT_EQ(Prop(shape, 0x01FF), 0x00080016u);
    // The flags must be exactly kShapePropertySet. The gradient reader, unlike this one, also puts
    // kShapePropertyDefault on 0x01BF.
    for (uint32_t id : {0x0181u, 0x0183u, 0x01BFu, 0x01FFu})
        EXPECT_EQ(PropFlags(shape, id), kShapePropertySet) << std::hex << id;
}

TEST(DrawingMlFillTest, GradientAnglesAndStops) {
    // The angle is rounded down to a multiple of 45 degrees after whole turns are taken off:
    // 2640000 is 44 degrees and counts as 0, 27000000 is 450 and counts as 90, and -5400000 is -90
    // and counts as 270. The expected values are signed 16.16 degrees, so 0xFFA60000 is -90,
    // 0xFF790000 is -135 and 0xFFD30000 is -45. Opposite directions share one angle and differ in
    // which colour comes first: 45 and 225 degrees both give -135, the second with the colours
    // swapped.
    struct Case {
        const char* ang;
        uint32_t angle;
        bool swapped;
    } cases[] = {
        {"0", 0xFFA60000, false},        {"2640000", 0xFFA60000, false}, {"2700000", 0xFF790000, false},
        {"5400000", 0, false},           {"8100000", 0xFFD30000, true},  {"10800000", 0xFFA60000, true},
        {"13500000", 0xFF790000, true},  {"16200000", 0, true},          {"18900000", 0xFFD30000, false},
        {"20000000", 0xFFD30000, false}, {"21600000", 0xFFA60000, false}, {"27000000", 0, false},
        {"-5400000", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ang);
        ColourWorld w(std::string("<a:gradFill n=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
                                  "<a:gs pos=\"50000\"><a:srgbClr val=\"00FF00\"/></a:gs>"
                                  "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst>"
                                  "<a:lin ang=\"") +
                      c.ang + "\" scaled=\"1\"/><a:tileRect/></a:gradFill>");
        XmlToken t{};
        ASSERT_EQ(w.part.Find("a:gradFill", &t), kQelOk);
        ShapeProperties shape{};
        // ReadGradientFill takes the end colour before the start colour. Both have the same type,
        // so the compiler wouldn't notice if they were passed the wrong way round.
        ColorSpec end{}, start{};
        ASSERT_EQ(w.part.ReadGradientFill(t, &shape, &end, &start), kQelOk);
        const uint32_t red = 0x0000FF, blue = 0xFF0000;
        // The green stop in the middle must leave no trace, as just two colours are kept. When the
        // direction is swapped, the two out-parameters are swapped as well as the shape entries,
        // so they always agree with 0x0181 and 0x0183 below.
        EXPECT_EQ(start.finalColor, c.swapped ? blue : red);
        EXPECT_EQ(end.finalColor, c.swapped ? red : blue);
        EXPECT_EQ(Prop(shape, 0x0181), end.finalColor);
        EXPECT_EQ(Prop(shape, 0x0183), start.finalColor);
        EXPECT_EQ(Prop(shape, 0x0180), 7u);
        EXPECT_EQ(Prop(shape, 0x018B), c.angle);
        EXPECT_EQ(PropFlags(shape, 0x018C), 0u);
        EXPECT_EQ(Prop(shape, 0x01BF), 0x001F001Eu);
        EXPECT_EQ(PropFlags(shape, 0x01BF), kShapePropertySet | kShapePropertyDefault);
        EXPECT_EQ(shape.shapeType, 1);
        EXPECT_EQ(shape.shapeId, 0x0C01u);
        EXPECT_EQ(shape.shapeFlags, 0x0C00u);
        // Just these two presence bits are checked; others may be set without failing the test.
        EXPECT_EQ(shape.presence & 0x801u, 0x801u);
    }
}

TEST(DrawingMlFillTest, GradientPathsAndMissingStops) {
    // The first two rows have no stop list, and both ends then come out as 0xFF00FF. In the fourth
    // row nothing stands at 0, so the lowest position, blue at 23000, becomes the start although
    // it isn't listed first. In the fifth nothing stands at 100000, so green at 60000, the
    // highest, becomes the end.
    struct Case {
        const char* body;
        // Value of entry 0x0180: 6 for a circle path and 5 for a rect path, against 7 for a linear
        // gradient in the test above. With neither a:lin nor a:path the entry isn't set at all,
        // which 0 stands for here.
        uint32_t type;
        bool centred; // fillToRight/Bottom one half
        uint32_t start, end;
    } cases[] = {
        {"<a:path path=\"circle\"/>", 6, true, 0xFF00FF, 0xFF00FF},
        {"<a:path path=\"rect\"><a:fillToRect l=\"1\"/></a:path>", 5, false, 0xFF00FF, 0xFF00FF},
        // A stop missing at either end: the nearest stop stands in for it (one stop colours the whole fill).
        {"<a:gsLst><a:gs pos=\"100000\"><a:schemeClr val=\"hlink\"/></a:gs></a:gsLst>", 0, false, 0xFF0000,
         0xFF0000},
        {"<a:gsLst><a:gs pos=\"73000\"><a:srgbClr val=\"00FF00\"/></a:gs><a:gs pos=\"23000\"><a:srgbClr "
         "val=\"0000FF\"/></a:gs><a:gs pos=\"46000\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs pos=\"100000\">"
         "<a:srgbClr val=\"FFFFFF\"/></a:gs></a:gsLst>",
         0, false, 0xFF0000, 0xFFFFFF},
        {"<a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"60000\"><a:srgbClr "
         "val=\"00FF00\"/></a:gs><a:gs pos=\"30000\"><a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst>",
         0, false, 0xFF0000, 0x00FF00},
        // Stops at both ends win over any between them, in whatever order they come.
        {"<a:gsLst><a:gs pos=\"100000\"><a:srgbClr val=\"FFFFFF\"/></a:gs><a:gs pos=\"50000\"><a:srgbClr "
         "val=\"00FF00\"/></a:gs><a:gs pos=\"0\"><a:srgbClr val=\"000000\"/></a:gs></a:gsLst>",
         0, false, 0x000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ColourWorld w(std::string("<a:gradFill n=\"1\">") + c.body + "</a:gradFill>");
        XmlToken t{};
        ASSERT_EQ(w.part.Find("a:gradFill", &t), kQelOk);
        ShapeProperties shape{};
        ColorSpec end{}, start{};
        ASSERT_EQ(w.part.ReadGradientFill(t, &shape, &end, &start), kQelOk);
        EXPECT_EQ(start.finalColor, c.start);
        EXPECT_EQ(end.finalColor, c.end);
        EXPECT_EQ(PropFlags(shape, 0x0180), c.type ? kShapePropertySet : 0u);
        EXPECT_EQ(Prop(shape, 0x0180), c.type);
        EXPECT_EQ(PropFlags(shape, 0x018B), 0u);
        // 0x8000 is one half in 16.16. It is expected for the path with no a:fillToRect; once that
        // element is there, even with just its left side given, right and bottom stay 0.
        EXPECT_EQ(Prop(shape, 0x018F), c.centred ? 0x8000u : 0u);
        EXPECT_EQ(Prop(shape, 0x0190), c.centred ? 0x8000u : 0u);
    }
}

TEST(DrawingMlLineTest, LinesArrowsAndTheirColour) {
    // A width alone turns the line on but sets no colour, while a child such as a dash or an
    // arrowhead also sets the colour to black. With noFill the boolean entry is marked as set but
    // gains no bits. Arrowheads read as none 0, triangle, stealth and arrow 1, diamond 3 and oval
    // 4; sizes as sm 0, med 1 and lg 2. An absent size attribute leaves its entry unset, so it is
    // not the same as sm.
    struct Case {
        const char* xml;
        bool touched;          // the line booleans were set
        uint32_t booleans;     // value bits beside those already there
        int64_t width;         // -1: not set
        int64_t colour;        // -1: not set
        int64_t start[3], end[3]; // arrowhead, width, length; -1 not set
    } cases[] = {
        {"<a:ln/>", false, 0, -1, -1, {-1, -1, -1}, {-1, -1, -1}},
        {"<a:ln w=\"12700\"/>", true, 0x00080008, 12700, -1, {-1, -1, -1}, {-1, -1, -1}},
        {"<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"4F81BD\"/></a:solidFill></a:ln>", true, 0x00080008, 9525,
         0xBD814F, {-1, -1, -1}, {-1, -1, -1}},
        {"<a:ln><a:noFill/></a:ln>", true, 0, -1, 0, {-1, -1, -1}, {-1, -1, -1}},
        {"<a:ln><a:prstDash val=\"dash\"/><a:headEnd type=\"triangle\" w=\"sm\" len=\"lg\"/>"
         "<a:tailEnd type=\"oval\" w=\"med\" len=\"sm\"/></a:ln>",
         true, 0x00080008, -1, 0, {1, 0, 2}, {4, 1, 0}},
        {"<a:ln><a:headEnd type=\"diamond\"/><a:tailEnd type=\"none\" w=\"lg\"/></a:ln>", true, 0x00080008, -1, 0,
         {3, -1, -1}, {0, 2, -1}},
        {"<a:ln><a:headEnd type=\"stealth\"/><a:tailEnd type=\"arrow\"/></a:ln>", true, 0x00080008, -1, 0,
         {1, -1, -1}, {1, -1, -1}},
        {"<a:ln><a:gradFill><a:gsLst><a:gs pos=\"100000\"><a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst></a:gradFill>"
         "</a:ln>",
         true, 0x00080008, -1, 0x00FF00, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ColourWorld w(c.xml);
        XmlToken t{};
        ASSERT_EQ(w.part.Find("a:ln", &t), kQelOk);
        ShapeProperties shape{};
        // Bits are put in beforehand to prove that ReadLine adds its own to the value and doesn't
        // overwrite it. The entry's flags stay 0, so the empty a:ln must leave it unset.
        ShapePropertyById(&shape, 0x01FF)->value = 0x00000016;
        ASSERT_EQ(w.part.ReadLine(t, &shape), kQelOk);
        EXPECT_EQ(PropFlags(shape, 0x01FF), c.touched ? kShapePropertySet : 0u);
        EXPECT_EQ(Prop(shape, 0x01FF), 0x16u | c.booleans);
        // An entry expected as -1 must have no flag at all, so a reader that stores a default
        // where the XML gave nothing fails here.
        auto check = [&](uint32_t id, int64_t v) {
            EXPECT_EQ(PropFlags(shape, id), v >= 0 ? kShapePropertySet : 0u) << std::hex << id;
            if (v >= 0)
                EXPECT_EQ(Prop(shape, id), uint32_t(v)) << std::hex << id;
        };
        check(0x01CB, c.width);
        check(0x01C0, c.colour);
        // a:headEnd is the start of the line and a:tailEnd its end. The ids are not two runs of
        // three: the two arrowhead types come first (0x01D0, 0x01D1), then width and length of the
        // start, then those of the end.
        check(0x01D0, c.start[0]);
        check(0x01D2, c.start[1]);
        check(0x01D3, c.start[2]);
        check(0x01D1, c.end[0]);
        check(0x01D4, c.end[1]);
        check(0x01D5, c.end[2]);
    }
}

// ---- Fonts and text properties ----

TEST(DrawingMlTextTest, CharacterProperties) {
    // The flags tell "given as off" from "not given": b="0" sets kCharStyle with no style bits,
    // while an element with just lang sets nothing. Sizes are hundredths of a point cut to whole
    // points, so 1050 gives 10. A theme font such as +mn-lt, a latin without a typeface and an
    // empty solidFill set nothing, and a solidFill inside effectLst must not be taken for the text
    // colour.
    struct Case {
        const char* xml;
        uint32_t flags;
        uint32_t style;
        int16_t size;
        int64_t colour;      // -1: not set
        const char16_t* font; // null: not set
    } cases[] = {
        {"<a:rPr lang=\"en\"/>", 0, 0, 0, -1, nullptr},
        {"<a:rPr b=\"1\" i=\"0\" u=\"sng\" sz=\"2400\"/>", kCharStyle | kCharSize, kStyleBold | kStyleUnderline, 24, -1,
         nullptr},
        {"<a:rPr b=\"true\" i=\"true\" u=\"none\"/>", kCharStyle, kStyleBold | kStyleItalic, 0, -1, nullptr},
        {"<a:rPr b=\"0\"/>", kCharStyle, 0, 0, -1, nullptr},
        {"<a:rPr sz=\"1050\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"
         "<a:latin typeface=\"Gill Sans &amp; Co\" charset=\"-2\" pitchFamily=\"34\"/><a:ea typeface=\"MS\"/>"
         "<a:sym typeface=\"Wingdings\"/></a:rPr>",
         kCharSize | kCharColor | kCharFont, 0, 10, 0xBD814F, u"Gill Sans & Co"},
        {"<a:rPr><a:latin typeface=\"+mn-lt\"/><a:solidFill/></a:rPr>", 0, 0, 0, -1, nullptr},
        {"<a:rPr><a:latin/><a:effectLst><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:effectLst></a:rPr>",
         0, 0, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ColourWorld w(c.xml);
        XmlToken t{};
        ASSERT_EQ(w.part.Find("a:rPr", &t), kQelOk);
        CharacterProperties cp{};
        ASSERT_EQ(w.part.ReadCharacterProperties(t, &cp), kQelOk);
        EXPECT_EQ(cp.flags, c.flags);
        EXPECT_EQ(cp.styleBits, c.style);
        EXPECT_EQ(cp.fontSize, c.size);
        if (c.colour >= 0)
            EXPECT_EQ(cp.color, uint32_t(c.colour));
        if (c.font) {
            const FontTableEntry* entry = nullptr;
            // cp.font is an index into the part's own font table, not a name. The entry must come
            // from a:latin, with the &amp; decoded, even though a:ea and a:sym follow it.
            ASSERT_EQ(FontTableGet(&w.part.fonts, uint32_t(cp.font), &entry), kQelOk);
            EXPECT_TRUE(entry->name == c.font);
            EXPECT_EQ(entry->charset, uint32_t(-2));
            EXPECT_EQ(entry->pitchAndFamily, 34u);
        }
        // The reader stops at the element's own end: the next token is the part's closing tag.
        XmlToken after{};
        ASSERT_EQ(XmlTokenizerNextToken(w.part.Tokenizer(), &after), 0u);
        EXPECT_TRUE(XmlTokenNamed(after, "r"));
    }
}

TEST(DrawingMlTextTest, ParagraphProperties) {
    struct Case {
        const char* xml;
        uint32_t flags;
        void (*check)(const ParagraphProperties&, const CharacterProperties&);
    } cases[] = {
        {"<a:pPr algn=\"ctr\"/>", kParaAlignment, [](const ParagraphProperties& p, const CharacterProperties&) {
             EXPECT_EQ(p.alignment, 1);
         }},
        {"<a:pPr algn=\"just\"/>", kParaAlignment, [](const ParagraphProperties& p, const CharacterProperties&) {
             // Justified text gets the same value as left-aligned, 0, but the flag still records
             // that an alignment was given.
             EXPECT_EQ(p.alignment, 0);
         }},
        {"<a:pPr marL=\"457200\" indent=\"-457200\"/>", kParaLeftMargin | kParaIndent,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             // Margins are stored in 576ths of an inch: 457200 EMU is half an inch, so 288. The
             // stored indent is the first line's own position, margin plus XML indent, here 288 -
             // 288 = 0. The EMU values are kept beside them, since the stored units can't give
             // each one back exactly.
             EXPECT_EQ(p.leftMargin, 288);
             EXPECT_EQ(p.indent, 0);
             EXPECT_EQ(ParagraphXmlMarginEmu(p), 457200);
             EXPECT_EQ(ParagraphXmlIndentEmu(p), -457200);
         }},
        {"<a:pPr marL=\"457200\" indent=\"228600\"/>", kParaLeftMargin | kParaIndent,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             EXPECT_EQ(p.leftMargin, 288);
             // The first line is not placed to the right of the margin: 228600 EMU is 144 units,
             // but the result stays at 288 instead of 432.
             EXPECT_EQ(p.indent, 288);
         }},
        {"<a:pPr indent=\"-342900\"/>", kParaLeftMargin | kParaIndent,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             // Giving just one of marL and indent sets both flags, with the absent one taken as 0.
             EXPECT_EQ(p.leftMargin, 0);
             EXPECT_EQ(p.indent, -216);
             EXPECT_EQ(ParagraphXmlMarginEmu(p), 0);
         }},
        {"<a:pPr marL=\"999999999999\" defTabSz=\"914400\"/>", kParaLeftMargin | kParaIndent | kParaDefaultTab,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             EXPECT_EQ(p.leftMargin, INT16_MAX); // kept in range, not wrapped
             EXPECT_EQ(p.defaultTabSize, 576);
         }},
        {"<a:pPr><a:lnSpc><a:spcPct val=\"150000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"1200\"/></a:spcBef>"
         "<a:spcAft><a:spcPts/><a:ext><a:spcPct val=\"5\"/></a:ext></a:spcAft></a:pPr>",
         kParaLineSpacing | kParaSpaceBefore, [](const ParagraphProperties& p, const CharacterProperties&) {
             // Percentages are stored as positive numbers and point sizes as negative ones in
             // 576ths of an inch: 12 points are 12 * 8 = 96 units, so -96. The a:spcPts without a
             // val sets nothing, and the a:spcPct inside a:ext must not be taken for the space
             // after.
             EXPECT_EQ(p.lineSpacing, 150);
             EXPECT_EQ(p.spaceBefore, -96);
             EXPECT_EQ(p.spaceAfter, 0);
         }},
        {"<a:pPr><a:buClr><a:srgbClr val=\"FF0000\"/></a:buClr><a:buSzPct val=\"75000\"/>"
         "<a:buFont typeface=\"Wingdings\"/><a:buChar char=\"&#167;\"/></a:pPr>",
         kParaBulletFlags | kParaBulletChar | kParaBulletFont | kParaBulletSize | kParaBulletColor,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             EXPECT_EQ(p.bulletFlags, 1);
             EXPECT_EQ(p.bulletChar, 0xA7);
             EXPECT_EQ(p.bulletSize, 75);
             EXPECT_EQ(p.bulletColor, 0x0000FFu);
             // 0 is a real index, that of the first font in the part's table, so kParaBulletFont
             // and not the value tells whether a bullet font was given.
             EXPECT_EQ(p.bulletFont, 0);
         }},
        {"<a:pPr><a:buSzPts val=\"1400\"/><a:buChar char=\"\xE2\x80\x93\"/></a:pPr>",
         kParaBulletFlags | kParaBulletChar | kParaBulletSize,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             // The same sign rule as for spacing: 14 points are 14 * 8 = 112 units, negative to
             // set them apart from a percentage like the 75 above.
             EXPECT_EQ(p.bulletSize, -112);
             EXPECT_EQ(p.bulletChar, 0x2013);
         }},
        {"<a:pPr><a:buChar char=\"\"/></a:pPr>", kParaBulletFlags,
         [](const ParagraphProperties& p, const CharacterProperties&) { EXPECT_EQ(p.bulletChar, 0); }},
        {"<a:pPr><a:buAutoNum type=\"romanUcPeriod\" startAt=\"3\"/></a:pPr>", kParaBulletFlags | kParaBulletChar,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             EXPECT_EQ(p.bulletChar, 0x2022);
             // The word holds the start number in its high half, the scheme number in the second
             // byte and flags in the low byte: bit 1 for automatic numbering, bit 2 for a given
             // start. Start 3 with romanUcPeriod, scheme 7, makes 0x00030703. The bullet character
             // is still set, to 0x2022.
             EXPECT_EQ(p.tabStops[kParaXmlAutoNumberWord], 0x00030703u);
         }},
        {"<a:pPr><a:buAutoNum type=\"arabicPlain\" startAt=\"40000\"/></a:pPr>", kParaBulletFlags | kParaBulletChar,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             // A startAt of 40000 is dropped as if it were absent: the high half stays 0 and bit 2
             // is clear. 0x0D is 13, arabicPlain.
             EXPECT_EQ(p.tabStops[kParaXmlAutoNumberWord], 0x00000D01u);
         }},
        {"<a:pPr><a:buAutoNum type=\"hebrew2Minus\"/></a:pPr>", kParaBulletFlags | kParaBulletChar,
         [](const ParagraphProperties& p, const CharacterProperties&) {
             // 0x10 is scheme 16, one past the sixteen names that AutoNumberSchemeName can write
             // back.
             EXPECT_EQ(p.tabStops[kParaXmlAutoNumberWord], 0x00001001u);
         }},
        {"<a:pPr><a:buBlip><a:blip r:embed=\"rId2\"/></a:buBlip></a:pPr>", kParaBulletFlags | kParaBulletChar,
         [](const ParagraphProperties& p, const CharacterProperties&) { EXPECT_EQ(p.bulletChar, 0x2022); }},
        {"<a:pPr><a:buChar char=\"o\"/><a:buNone/></a:pPr>", kParaBulletChar,
         [](const ParagraphProperties& p, const CharacterProperties&) { EXPECT_EQ(p.bulletFlags, 0); }},
        {"<a:pPr><a:tabLst><a:tab pos=\"1\"/></a:tabLst><a:defRPr b=\"1\" sz=\"1800\"><a:latin typeface=\"Arial\"/>"
         "</a:defRPr><a:buFont typeface=\"+mj-lt\"/></a:pPr>",
         0, [](const ParagraphProperties&, const CharacterProperties& c) {
             // The a:defRPr goes to the character properties and leaves the paragraph's flags
             // alone. The tab list and the bullet font that names a theme font set no flags
             // either.
             EXPECT_EQ(c.flags, kCharStyle | kCharSize | kCharFont);
             EXPECT_EQ(c.fontSize, 18);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ColourWorld w(c.xml);
        XmlToken t{};
        ASSERT_EQ(w.part.Find("a:pPr", &t), kQelOk);
        ParagraphProperties p{};
        CharacterProperties cp{};
        ASSERT_EQ(w.part.ReadParagraphProperties(t, &p, &cp), kQelOk);
        EXPECT_EQ(p.flags, c.flags) << std::hex << p.flags;
        c.check(p, cp);
        XmlToken after{};
        ASSERT_EQ(XmlTokenizerNextToken(w.part.Tokenizer(), &after), 0u);
        EXPECT_TRUE(XmlTokenNamed(after, "r"));
    }
}

TEST(DrawingMlTextTest, ListStyleLevels) {
    const std::string body = "<p:txBody><a:bodyPr/><a:lstStyle n=\"l\"><a:lvl1pPr marL=\"0\"><a:defRPr sz=\"3200\"/>"
                             "</a:lvl1pPr><a:extLst/><a:lvl3pPr algn=\"r\"><a:buChar char=\"-\"/></a:lvl3pPr>"
                             "<a:lvl9pPr algn=\"ctr\"/></a:lstStyle><a:p/></p:txBody>";
    ColourWorld w(body);
    // Position of the list style in the part's whole text, wrapper included. Each call starts
    // again from this offset, so nothing has to be kept between calls.
    const uint32_t offset = uint32_t(w.part.stream.data.find("<a:lstStyle"));
    // Levels count from 0, so level 0 is lvl1pPr and level 8 is lvl9pPr. Level 1 has no element
    // here: the read still succeeds and leaves both property sets empty.
    struct Case {
        uint32_t level;
        uint32_t flags;
        uint16_t alignment;
        int16_t size;
    } cases[] = {{0, kParaLeftMargin | kParaIndent, 0, 32},
                 {1, 0, 0, 0},
                 {2, kParaAlignment | kParaBulletFlags | kParaBulletChar, 2, 0},
                 {8, kParaAlignment, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ParagraphProperties p{};
        CharacterProperties cp{};
        ASSERT_EQ(w.part.ReadListStyleLevel(c.level, offset, "a:lstStyle", &p, &cp), kQelOk);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.alignment, c.alignment);
        EXPECT_EQ(cp.fontSize, c.size);
    }
    ParagraphProperties p{};
    // Nine levels exist, so 9 is the first one refused. The character properties may be null when
    // the caller wants just the paragraph's.
    EXPECT_EQ(w.part.ReadListStyleLevel(9, offset, "a:lstStyle", &p, nullptr), generalErrInvalidParameter);
    // An empty list style, and one cut off.
    ColourWorld empty("<a:lstStyle/>");
    EXPECT_EQ(empty.part.ReadListStyleLevel(0, 14, "a:lstStyle", &p, nullptr), kQelOk);
    EXPECT_EQ(p.flags, 0u);
    // Loaded without ColourWorld, whose closing </r> would follow the cut. The list style is then
    // at offset 0. Its level's start tag is complete, but the missing end must still give an
    // error.
    MemoryPart<DXmlCommonPart> cut("<a:lstStyle><a:lvl1pPr algn=\"r\">");
    ASSERT_EQ(cut.Load(), kQelOk);
    EXPECT_EQ(cut.ReadListStyleLevel(0, 0, "a:lstStyle", &p, nullptr), ssdmErrInvalidXml);
}

TEST(DrawingMlTextTest, AutoNumberSchemeNames) {
    // The position in this array is the scheme number stored in the auto-number word, so the order
    // is fixed and new names can't be put in between.
    const char* names[] = {"alphaLcPeriod",    "alphaUcPeriod",    "arabicParenR",     "arabicPeriod",
                           "romanLcParenBoth", "romanLcParenR",    "romanLcPeriod",    "romanUcPeriod",
                           "alphaLcParenBoth", "alphaLcParenR",    "alphaUcParenBoth", "alphaUcParenR",
                           "arabicParenBoth",  "arabicPlain",      "romanUcParenBoth", "romanUcParenR"};
    // Schemes 16 to 19 have no name of their own and are written as arabicPeriod, which reads back
    // as scheme 3. The reverse lookup is therefore checked for the first sixteen alone.
    for (uint32_t scheme = 0; scheme < 20; ++scheme) {
        ParagraphProperties p{};
        ParagraphXmlAutoNumber(p) = 1 | scheme << 8;
        char out[32];
        ASSERT_EQ(AutoNumberSchemeName(p, out, sizeof(out)), kQelOk);
        EXPECT_STREQ(out, scheme < 16 ? names[scheme] : "arabicPeriod");
        if (scheme < 16)
            EXPECT_EQ(AutoNumberSchemeNumber(names[scheme], uint32_t(strlen(names[scheme]))), scheme);
    }
    ParagraphProperties p{};
    char small[12];
    EXPECT_EQ(AutoNumberSchemeName(p, small, sizeof(small)), ssdmErrBufferTooSmall); // "alphaLcPeriod" + NUL
    EXPECT_EQ(AutoNumberSchemeName(p, small, 0), ssdmErrBufferTooSmall);
}

TEST(DrawingMlTextTest, CutOffElementsAnswerAnError) {
    // The cuts fall after a complete child, inside an open colour, inside nested character
    // properties, inside an unknown element that is being skipped, and within the start tag
    // itself. Loading succeeds for all of them; the error comes when the tokens are read.
    const char* bodies[] = {
        "<a:pPr><a:lnSpc><a:spcPct val=\"1\"/>",
        "<a:pPr><a:buClr><a:srgbClr val=\"FF0000\">",
        "<a:pPr><a:defRPr><a:latin typeface=\"x\"/>",
        "<a:pPr><a:ext><a:x/>",
        "<a:pPr algn=\"r\"",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        MemoryPart<DXmlCommonPart> part(body);
        ASSERT_EQ(part.Load(), kQelOk);
        XmlToken t{};
        const QelError found = part.Find("a:pPr", &t);
        // A cut within the start tag may already stop Find, which must then give the same error
        // code. There is no token to read from in that case, so the row ends here.
        if (found != kQelOk) {
            EXPECT_EQ(found, ssdmErrInvalidXml);
            continue;
        }
        ParagraphProperties p{};
        CharacterProperties cp{};
        EXPECT_EQ(part.ReadParagraphProperties(t, &p, &cp), ssdmErrInvalidXml);
    }
}

} // namespace

}  // namespace vistrel
