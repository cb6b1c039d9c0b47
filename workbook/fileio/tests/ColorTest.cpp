// The colour routines of the Open XML formats: HSL arithmetic, SpreadsheetML attributes and
// palette, DrawingML colour choices and modifiers, each rule as a table of small parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "workbook/base/ChunkArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/Color.h"
#include "workbook/fileio/tests/XmlPartReader.h"
#include "wince/testing/TestSupport.h"

namespace {

std::string ColorText(const ChartColor& c) {
    return std::to_string(c.bytes[0]) + "," + std::to_string(c.bytes[1]) + "," + std::to_string(c.bytes[2]) + "," +
           std::to_string(c.bytes[3]);
}

// Theme colours by name, as the workbook's theme gives them; "fail" answers an error.
QelError ColorTestLookup(void* user, const char* name, ChartColor* out) {
    std::string n = name;
    *static_cast<std::string*>(user) += n + ";";
    if (n == "accent1") *out = ChartColorMake(255, 79, 129, 189);
    else if (n == "tx2") *out = ChartColorMake(255, 31, 73, 125);
    else if (n == "fail") return generalErrUnknownError;
    else *out = ChartColorMake(255, 1, 2, 3);
    return kQelOk;
}

// The workbook's named theme colours: the four fixed entries, then a theme's scheme.
struct ColorTestTheme {
    FailingAllocator state;
    EngineAllocator allocator = FailingAllocatorMake(&state);
    ChunkArray list{};
    ColorTestTheme() {
        list.allocator = &allocator;
        list.elementSize = sizeof(NamedColor);
        const ChartColor colors[] = {
            ChartColorMake(255, 255, 255, 255), ChartColorMake(255, 0, 0, 0),     ChartColorMake(255, 238, 236, 225),
            ChartColorMake(255, 31, 73, 125),   ChartColorMake(255, 0, 0, 0),     ChartColorMake(255, 254, 254, 254),
            ChartColorMake(255, 68, 84, 106),   ChartColorMake(255, 231, 230, 230), ChartColorMake(255, 68, 114, 196),
            ChartColorMake(255, 237, 125, 49),  ChartColorMake(255, 165, 165, 165)};
        for (const ChartColor& c : colors) {
            NamedColor named{c, nullptr};
            if (ChunkArrayInsertAt(&list, list.count, &named)) abort();
        }
    }
    ~ColorTestTheme() { ChunkArrayFree(&list); }
};

} // namespace

TEST(ColorHsl, ConversionsKeepTheirDecimalsAndTruncation) {
    ColorHsl hsl;
    ChartColor c = ChartColorMake(0, 10, 20, 30);
    ColorRgbToHsl(&c, &hsl);
    EXPECT_DOUBLE_EQ(hsl.hue, 210);
    EXPECT_DOUBLE_EQ(hsl.saturation, 0.5);
    EXPECT_NEAR(hsl.lightness, 0.0784313725, 1e-9);
    ColorHslToRgb(&hsl, &c);
    EXPECT_EQ(ColorText(c), "255,10,20,30");

    // Zero saturation leaves the mode byte; ties between red and another channel count as red.
    c = ChartColorMake(7, 200, 200, 200);
    ColorRgbToHsl(&c, &hsl);
    EXPECT_EQ(hsl.saturation, 0);
    ColorHslToRgb(&hsl, &c);
    EXPECT_EQ(ColorText(c), "7,200,200,200");
    c = ChartColorMake(0, 255, 255, 0);
    ColorRgbToHsl(&c, &hsl);
    EXPECT_DOUBLE_EQ(hsl.hue, 60);

    // Far outside 0-360 and 0-1 the channels stay bytes.
    hsl = ColorHsl{1e9, 5, 7};
    ColorHslToRgb(&hsl, &c);
    hsl = ColorHsl{-1e9, -5, -7};
    ColorHslToRgb(&hsl, &c);
    EXPECT_EQ(ColorHueToChannel(0.1, 2, 9), 255);
    EXPECT_EQ(ColorHueToChannel(0.1, -2, -9), 0);
}

TEST(ColorReadDmlChoice, NotationsAndModifiers) {
    std::string asked;
    SchemeColorResolver resolver{&ColorTestLookup, &asked};
    struct Case {
        const char* colorXml; // inside <a:solidFill>, followed by <after/>
        const char* color;    // the colour read, from 9,9,9,9
        QelError result;
        const char* next;     // the token after the read
        bool withResolver = true;
    } cases[] = {
        {"<a:srgbClr val=\"4F81BD\"/>", "0,79,129,189", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"FF1F497D\"><a:lumMod val=\"100000\"/></a:srgbClr>", "255,30,73,125", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"75000\"/></a:srgbClr>", "255,54,96,146", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:srgbClr>", "255,149,179,215",
         kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"808080\"><a:lumMod val=\"50000\"/></a:srgbClr>", "0,64,64,64", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"C86432\"><a:shade val=\"25000\"/></a:srgbClr>", "0,150,75,37", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"000000\"><a:tint val=\"40000\"/></a:srgbClr>", "0,102,102,102", kQelOk, "4 a:solidFill"},
        // Lightness is held to 0-1, so a large offset gives white and a negative one black.
        {"<a:srgbClr val=\"4F81BD\"><a:lumOff val=\"200000\"/></a:srgbClr>", "255,255,255,255", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr val=\"4F81BD\"><a:lumOff val=\"-200000\"/></a:srgbClr>", "255,0,0,0", kQelOk, "4 a:solidFill"},
        // Other children are passed over; a modifier written with its own end tag acts too.
        {"<a:srgbClr val=\"C86432\"><a:alpha val=\"5\"/><x><a:tint val=\"1\"/></x><a:shade val=\"25000\"></a:shade>"
         "</a:srgbClr>",
         "0,150,75,37", kQelOk, "4 a:solidFill"},
        {"<a:srgbClr/>", "9,9,9,9", generalErrItemNotFound, "4 a:solidFill"},
        {"<a:srgbClr val=\"000000\"><a:tint/></a:srgbClr>", "0,0,0,0", generalErrItemNotFound, "4 a:srgbClr"},
        {"<a:hslClr hue=\"14400000\" sat=\"100000\" lum=\"50000\"/>", "255,0,0,255", kQelOk, "4 a:solidFill"},
        {"<a:hslClr hue=\"14400000\" lum=\"50000\"/>", "9,127,127,127", kQelOk, "4 a:solidFill"},
        // Per-100000 components held to their range before the multiplication.
        {"<a:scrgbClr r=\"2000000000\" g=\"-5\" b=\"50000\"/>", "9,255,0,127", kQelOk, "4 a:solidFill"},
        {"<a:scrgbClr r=\"1\" g=\"2\"/>", "9,9,9,9", generalErrItemNotFound, "4 a:solidFill"},
        {"<a:prstClr val=\"red\"/>", "255,255,255,255", kQelOk, "4 a:solidFill"},
        {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", "255,54,96,146", kQelOk,
         "4 a:solidFill"},
        {"<a:schemeClr val=\"fail\"/>", "9,9,9,9", generalErrUnknownError, "4 a:solidFill"},
        // Without a resolver a scheme colour is 0,0,0,0 and its children are left unread.
        {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", "0,0,0,0", kQelOk, "5 a:lumMod", false},
        // After a system colour the read goes on to the end of the enclosing element; a later colour wins.
        {"<a:sysClr val=\"windowText\" lastClr=\"000000\"/><a:srgbClr val=\"FF0000\"/>", "0,255,0,0", kQelOk,
         "4 a:solidFill"},
        {"<a:sysClr val=\"window\" lastClr=\"FFFFFF\"><a:shade val=\"50000\"/></a:sysClr>", "0,127,127,127", kQelOk,
         "5 after"},
        {"<a:sysClr val=\"window\"/>", "9,9,9,9", generalErrItemNotFound, "4 a:solidFill"},
        // No colour element: the colour stays and the enclosing end tag is read.
        {"<a:ext><a:srgbClr val=\"FF0000\"/></a:ext><b/>", "9,9,9,9", kQelOk, "5 after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorXml);
        XmlPartReader p(std::string("<a:solidFill>") + c.colorXml + "</a:solidFill><after/>");
        ASSERT_EQ(p.Next(), "2 a:solidFill");
        ChartColor color = ChartColorMake(9, 9, 9, 9);
        EXPECT_EQ(ColorReadDmlChoice(&p.tokenizer, &p.token, "a:solidFill", &color, c.withResolver ? &resolver : nullptr),
                  c.result);
        EXPECT_EQ(ColorText(color), c.color);
        EXPECT_EQ(p.Next(), c.next);
    }
    EXPECT_EQ(asked, "accent1;fail;");
}

TEST(ColorFromXlsxAttributes, AttributesActInDocumentOrder) {
    ColorTestTheme theme;
    CellColor* palette = nullptr;
    uint32_t capacity = 0, count = 0;
    XlsxColorSource source{&palette, &capacity, &count, &theme.list};
    struct Case {
        const char* tag;
        const char* color; // from 9,9,9,9
    } cases[] = {
        {"<c rgb=\"FF4F81BD\"/>", "255,79,129,189"},
        {"<c rgb=\"4F81BD\"/>", "0,79,129,189"},
        {"<c rgb=\"zz\"/>", "0,0,0,0"},
        {"<c auto=\"1\" other=\"2\"/>", "9,9,9,9"},
        // Theme 0 is the fixed lt1, not the theme part's own; 4 is accent1; past the list the colour stays.
        {"<c theme=\"0\"/>", "255,255,255,255"},
        {"<c theme=\"4\"/>", "255,68,114,196"},
        {"<c theme=\"6\"/>", "255,165,165,165"},
        {"<c theme=\"7\"/>", "9,9,9,9"},
        {"<c theme=\"-1\"/>", "9,9,9,9"},
        {"<c indexed=\"2\"/>", "255,255,0,0"},
        {"<c indexed=\"64\"/>", "255,0,0,0"},
        {"<c indexed=\"65\"/>", "255,255,255,255"},
        {"<c indexed=\"70\"/>", "0,0,0,0"},
        // A tint moves each channel toward white whatever its sign; written first it is lost.
        {"<c theme=\"4\" tint=\"0.5\"/>", "255,161,184,225"},
        {"<c tint=\"0.5\" rgb=\"FF000000\"/>", "255,0,0,0"},
        {"<c rgb=\"FF808080\" tint=\"-0.5\"/>", "255,64,64,64"},
        {"<c rgb=\"FFC86432\" shade=\"0.75\"/>", "255,150,75,37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        XmlPartReader p(c.tag);
        p.Next();
        ChartColor color = ChartColorMake(9, 9, 9, 9);
        EXPECT_EQ(ColorFromXlsxAttributes(&source, &p.token, &color), kQelOk);
        EXPECT_EQ(ColorText(color), c.color);
    }
}

TEST(ColorReadXlsxPalette, ACustomPaletteReplacesTheBuiltInOne) {
    XmlPartReader p("<colors><indexedColors><rgbColor rgb=\"FF000001\"/><rgbColor/><x><rgbColor rgb=\"FF0000FF\"/></x>"
                    "<rgbColor rgb=\"00000002\"></rgbColor><rgbColor rgb=\"FF000003\"/></indexedColors><mruColors/>"
                    "</colors>");
    CellColor* palette = nullptr;
    uint32_t capacity = 0, count = 0;
    XlsxColorSource source{&palette, &capacity, &count, nullptr};
    ChartColor c;
    EXPECT_EQ(ColorFromPaletteIndex(&source, 4, &c), kQelOk);
    EXPECT_EQ(ColorText(c), "255,0,0,255"); // built-in entry 4: blue of the fixed eight
    p.Next();
    ASSERT_EQ(p.Next(), "2 indexedColors");
    ASSERT_EQ(ColorReadXlsxPalette(&p.tokenizer, &p.token, "indexedColors", &source), kQelOk);
    EXPECT_EQ(p.Next(), "5 mruColors");
    ASSERT_EQ(count, 3u);
    struct {
        uint32_t index;
        const char* color;
    } lookups[] = {{0, "255,0,0,1"}, {1, "0,0,0,2"}, {2, "255,0,0,3"}, {3, "0,0,0,0"}, {5, "0,0,0,0"},
                   {64, "255,0,0,0"}, {65, "255,255,255,255"}};
    for (const auto& l : lookups) {
        EXPECT_EQ(ColorFromPaletteIndex(&source, l.index, &c), kQelOk);
        EXPECT_EQ(ColorText(c), l.color) << l.index;
    }

    // A list that cannot grow answers the pool's error.
    XmlPartReader q("<indexedColors><rgbColor rgb=\"FF000001\"/></indexedColors>");
    q.Next();
    {
        ScopedFailingPool pool;
        pool.FailAt(1, true);
        CellColor* none = nullptr;
        uint32_t noneCapacity = 0, noneCount = 0;
        XlsxColorSource failing{&none, &noneCapacity, &noneCount, nullptr};
        EXPECT_EQ(ColorReadXlsxPalette(&q.tokenizer, &q.token, "indexedColors", &failing), generalErrMemoryError);
        EXPECT_EQ(noneCount, 0u);
        pool.Heal();
    }
    EngineFree(palette);
}

namespace {

struct ColorCaseTheme {
    std::vector<std::pair<std::string, ChartColor>> colors; // name, colour, in the theme's order
};

ChartColor ColorFromHexText(const std::string& hex) {
    uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    return ChartColorMake(255, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

// The theme lookup of a chart reader: the theme's names, and the text and background aliases.
QelError ColorCaseLookup(void* user, const char* name, ChartColor* out) {
    static const std::pair<const char*, const char*> kAliases[] = {
        {"tx1", "dk1"}, {"bg1", "lt1"}, {"tx2", "dk2"}, {"bg2", "lt2"}};
    std::string n = name;
    for (const auto& [alias, real] : kAliases)
        if (n == alias) n = real;
    for (const auto& [themeName, color] : static_cast<ColorCaseTheme*>(user)->colors) {
        if (themeName == n) {
            *out = color;
            return kQelOk;
        }
    }
    return generalErrItemNotFound;
}

} // namespace

// The colour notations against LibreOffice's drawing of them (tests/data/color_cases.tsv and
// color_cases.xlsx, made by tools/make_color_cases.py): the same colour within 2 per channel, or
// for a deliberate difference exactly the colour the table gives with its reason.
TEST(ColorAgainstLibreOffice, CellFillsAndChartPoints) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/color_cases.tsv", table));
    ColorCaseTheme theme;
    FailingAllocator state;
    EngineAllocator allocator = FailingAllocatorMake(&state);
    ChunkArray themeList{};
    themeList.allocator = &allocator;
    themeList.elementSize = sizeof(NamedColor);
    // The workbook's named theme colours: four fixed entries, then the theme's scheme.
    for (const ChartColor& c : {ChartColorMake(255, 255, 255, 255), ChartColorMake(255, 0, 0, 0),
                                ChartColorMake(255, 238, 236, 225), ChartColorMake(255, 31, 73, 125)}) {
        NamedColor named{c, nullptr};
        ASSERT_EQ(ChunkArrayInsertAt(&themeList, themeList.count, &named), kQelOk);
    }
    SchemeColorResolver resolver{&ColorCaseLookup, &theme};
    XlsxColorSource source{nullptr, nullptr, nullptr, &themeList};
    size_t cases = 0, deliberate = 0;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        if (f[0] == "theme") {
            theme.colors.emplace_back(f[1], ColorFromHexText(f[2]));
            NamedColor named{ColorFromHexText(f[2]), nullptr};
            ASSERT_EQ(ChunkArrayInsertAt(&themeList, themeList.count, &named), kQelOk);
            continue;
        }
        SCOPED_TRACE(line);
        ChartColor ours = ChartColorMake(0, 0, 0, 0);
        if (f[0] == "cell") {
            XmlPartReader p(f[1]);
            p.Next();
            ASSERT_EQ(ColorFromXlsxAttributes(&source, &p.token, &ours), kQelOk);
        } else {
            XmlPartReader p("<a:solidFill>" + f[1] + "</a:solidFill>");
            p.Next();
            ASSERT_EQ(ColorReadDmlChoice(&p.tokenizer, &p.token, "a:solidFill", &ours, &resolver), kQelOk);
        }
        ChartColor peer = ColorFromHexText(f[2]);
        int worst = 0;
        for (int k = 1; k <= 3; ++k) worst = std::max(worst, std::abs(int(ours.bytes[k]) - int(peer.bytes[k])));
        char oursText[8];
        snprintf(oursText, sizeof oursText, "%02X%02X%02X", ours.bytes[1], ours.bytes[2], ours.bytes[3]);
        if (f.size() >= 5) {
            // A deliberate difference: our colour as the table pins it, still apart from LibreOffice's.
            EXPECT_EQ(oursText, f[3]) << f[4];
            EXPECT_GT(worst, 2) << "no longer differs: " << f[4];
            ++deliberate;
        } else {
            EXPECT_LE(worst, 2) << "ours " << oursText << ", LibreOffice " << f[2];
        }
        ++cases;
    }
    ChunkArrayFree(&themeList);
    EXPECT_GE(cases, 30u);
    EXPECT_LE(deliberate * 3, cases); // most notations agree with LibreOffice
}
