// The XML value helpers as tables: numbers, entities, UTF-8, the 240-scale colour conversions, the font
// table and string lists; the VML drawing part finding the pictures of the corpus's embedded objects.
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/SlideShape.h"
#include "slides/pptx/XmlValues.h"
#include "slides/pptx/tests/PptxWorld.h"

namespace vistrel {

namespace {

// Checks the XML value helpers by running tables of inputs through them and comparing values,
// consumed lengths and result codes with fixed answers. Out-parameters start with stale values, so
// an output the helper fails to write shows up as a mismatch. The later tests move from single
// functions to a small world around a package: it is put in place first, then its relationships
// part and the drawing part are loaded, and a shape id is looked up. That lookup yields an index
// into a string list that the drawing part shares with the test, which turns it back into a part
// name.
TEST(XmlValuesTest, DecimalAndHexadecimalNumbers) {
    struct Case {
        const char* text;
        uint32_t decimal, hex;
    } cases[] = {
        {"255", 255, 0x255},   {"ff", 0, 0xFF},         {"1A2b", 1, 0x1A2B},    {"12g4", 12, 0x12},
        {"-5", 0, 0},          {" 5", 0, 0},            {"", 0, 0},             {"[1", 0, 0},
        {"4294967296", 0, 0x94967296}, // both wrap modulo 2^32
        {"FFFFFFFFF", 0, 0xFFFFFFFF},
    };
    // Both readers take the leading digits and stop at the first character that is no digit of
    // their base: "12g4" gives 12 and 0x12, while "ff" is 0 as a decimal. A sign or a leading
    // blank counts as such a character, so "-5" and " 5" give 0 instead of an error. On overflow
    // the low 32 bits remain: nine F digits give 0xFFFFFFFF.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text), c.decimal) << c.text;
        EXPECT_EQ(ReadHex(c.text), c.hex) << c.text;
    }
    EXPECT_EQ(ReadDecimal(nullptr), 0u);
}

// A name that is not known still consumes its whole entity and yields one "_", and so does "&amp"
// without its semicolon. A number that is no character, such as 0 or the surrogate 0xD800, yields
// U+FFFD instead.
TEST(XmlValuesTest, Entities) {
    struct Case {
        const char* text;
        std::u16string units;
        // Counts the input characters taken, from the ampersand through the semicolon: "&#X41;z"
        // gives 6 and leaves the z to the caller.
        uint32_t consumed;
    } cases[] = {
        {"&#8226;", u"\u2022", 7},       {"&#x2022;", u"\u2022", 8},  {"&#X41;z", u"A", 6},
        {"&nbsp;", u" ", 6},             {"&lt;", u"<", 4},           {"&quot;", u"\"", 6},
        {"&unknown;", u"_", 9},          {"&#128512;", u"\U0001F600", 9}, {"&#x1F600;", u"\U0001F600", 9},
        {"&#0;", u"\uFFFD", 4},          {"&#xD800;", u"\uFFFD", 8},  {"&amp", u"_", 4},
    };
    for (const Case& c : cases) {
        // Two units are needed because a character above U+FFFF comes back as a surrogate pair:
        // "&#128512;" fills both and sets count to 2.
        uint16_t out[2] = {};
        uint32_t count = 0;
        EXPECT_EQ(DecodeEntity(c.text, uint32_t(strlen(c.text)), out, &count), c.consumed) << c.text;
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), count), c.units) << c.text;
    }
}

TEST(XmlValuesTest, Utf8TextWithEntities) {
    struct Case {
        std::string text;
        std::u16string units;
        uint32_t result;
    } cases[] = {
        {"plain", u"plain", 0},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", 0},           // two bytes
        {"\xE2\x80\xA2 x", u"\u2022 x", 0},                    // three
        {"\xF0\x9F\x98\x80!", u"\U0001F600!", 0},              // four: a surrogate pair
        {"\xED\xA0\x80", u"\uFFFD", 0},                        // an encoded surrogate
        {std::string("a\0b", 3), u"a\uFFFDb", 0},              // U+0000
        {"\xF8\x88\x80\x80\x80z", u"_z", 0},                   // five bytes
        {"a&#x2022;&amp;b", u"a\u2022&b", 0},
        {"ok\x80", u"ok", kDecodeTextMalformed},               // a continuation byte where a character starts
        {"ok\xFE", u"ok", kDecodeTextMalformed},
        {"ok\xE2\x80", u"ok", kDecodeTextMalformed},           // cut off
        {"ok\xF0\x9F\x98", u"ok", kDecodeTextMalformed},
        // Longer plain runs go eight bytes at a time: what breaks a run lies on either side of a block end.
        {"abcdefghijklmnopq", u"abcdefghijklmnopq", 0},
        {"abcdefg&amp;hijklmnop", u"abcdefg&hijklmnop", 0},
        {"abcdefgh&lt;ijklmnop", u"abcdefgh<ijklmnop", 0},
        {std::string("abcdefgh\0ijklmno", 16), u"abcdefgh\uFFFDijklmno", 0},
        {std::string("abcdefg\0", 8), u"abcdefg\uFFFD", 0},
        {"abcdefg\xC3\xA9hijklmnop", u"abcdefg\u00E9hijklmnop", 0},
        {"abcdefghijklmno\x80pqrstuvw", u"abcdefghijklmno", kDecodeTextMalformed},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", u"\U0001F600\U0001F600", 0}, // two pairs
    };
    for (const Case& c : cases) {
        // The old content must be replaced, not appended to. On malformed input the text decoded
        // before the bad byte stays in out, so "ok\x80" reports the error and still leaves "ok".
        std::u16string out = u"left over";
        EXPECT_EQ(DecodeXmlText(c.text.data(), uint32_t(c.text.size()), &out), c.result) << c.text;
        EXPECT_EQ(out, c.units) << c.text;
    }
}

// The colours hold red in the lowest byte, so 0x0000FF is red with hue 0 and 0xFF0000 is blue with
// hue 160. Greys have no hue of their own and are given 160. For 0x336699 red is 153, green 102
// and blue 51: lightness is (153+51)*240/510 = 96, saturation (153-51)*240/(153+51) = 120, and hue
// (153-102)*40/(153-51) = 20.
TEST(XmlValuesTest, ColoursOnThe240Scale) {
    struct Case {
        uint32_t rgb;
        int32_t h, l, s;
    } cases[] = {
        {0xFFFFFF, 160, 240, 0}, {0x000000, 160, 0, 0},   {0x0000FF, 0, 120, 240},  {0x00FF00, 80, 120, 240},
        {0xFF0000, 160, 120, 240}, {0x808080, 160, 120, 0}, {0x00FFFF, 40, 120, 240}, {0x336699, 20, 96, 120},
    };
    for (const Case& c : cases) {
        int32_t h = -1, l = -1, s = -1;
        RgbToHls(c.rgb, &h, &l, &s);
        EXPECT_EQ((std::vector<int32_t>{h, l, s}), (std::vector<int32_t>{c.h, c.l, c.s})) << std::hex << c.rgb;
    }
    EXPECT_EQ(HlsToRgb(0, 120, 240), 0x0000FFu);
    EXPECT_EQ(HlsToRgb(80, 120, 240), 0x00FF00u);
    EXPECT_EQ(HlsToRgb(160, 120, 240), 0xFF0000u);
    EXPECT_EQ(HlsToRgb(160, 240, 0), 0xFFFFFFu);
    // Back and forth stays within rounding of the 240 scale.
    for (uint32_t rgb : {0x336699u, 0x102030u, 0xC0C0C0u, 0x7F00FFu, 0x00A5FFu}) {
        int32_t h, l, s;
        RgbToHls(rgb, &h, &l, &s);
        const uint32_t back = HlsToRgb(h, l, s);
        // Each channel is compared by itself, since a small error in a high byte would be a huge
        // difference in the whole number.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((back >> shift) & 0xFF), int((rgb >> shift) & 0xFF), 3) << std::hex << rgb;
    }
}

TEST(XmlValuesTest, FontTableAndStringLists) {
    FontTable fonts;
    uint32_t index = 99;
    struct Case {
        const char* name;
        uint32_t index;
    } cases[] = {{"Arial", 0}, {"Calibri", 1}, {"Arial", 0}, {"arial", 2}, {"MS \xEF\xBC\xAD", 3}, {"Calibri", 1}};
    // Adding a name already present returns its existing index, so six additions leave four
    // entries. The comparison respects case: "arial" becomes entry 2 beside "Arial" at 0.
    for (const Case& c : cases) {
        ASSERT_EQ(FontTableAdd(&fonts, c.name, 1, 0x22, &index), kQelOk);
        EXPECT_EQ(index, c.index) << c.name;
    }
    EXPECT_EQ(fonts.entries.size(), 4u);
    const FontTableEntry* entry = nullptr;
    ASSERT_EQ(FontTableGet(&fonts, 3, &entry), kQelOk);
    // The name goes in as UTF-8 and is kept as UTF-16: the bytes EF BC AD become the single unit
    // U+FF2D.
    EXPECT_EQ(entry->name, u"MS \uFF2D");
    EXPECT_EQ(FontTableGet(&fonts, 4, &entry), ssdmErrInvalidFontIndex);
    FontTableFree(&fonts);
    EXPECT_TRUE(fonts.entries.empty());

    StringList list;
    ASSERT_EQ(StringListAdd(&list, "a.png", &index), kQelOk);
    ASSERT_EQ(StringListAdd(&list, "b.png", &index), kQelOk);
    ASSERT_EQ(StringListAdd(&list, "a.png", &index), kQelOk);
    EXPECT_EQ(index, 0u);
    const char* text = nullptr;
    ASSERT_EQ(StringListAt(&list, 1, &text), kQelOk);
    EXPECT_STREQ(text, "b.png");
    // The repeated "a.png" took no new slot, so index 2 is already one past the end.
    EXPECT_EQ(StringListAt(&list, 2, &text), ssdmErrInvalidPictureIndex);
}

TEST(XmlValuesTest, ANewSlideShape) {
    SlideShape shape;
    // The shape is dirtied first because SlideShapeInit has to reset a used shape too, emptying
    // its text and runs.
    shape.kind = 4;
    shape.id = 9;
    shape.text = {1, 2};
    shape.runs.resize(3);
    SlideShapeInit(&shape);
    EXPECT_EQ(shape.kind, 1u);
    EXPECT_EQ(shape.id, 0u);
    for (uint32_t v : {shape.parentGroup, shape.order, shape.placeholderType, shape.textBodyPosition,
                       shape.listStylePosition, shape.textLength, shape.paragraphCount, shape.runCount})
        EXPECT_EQ(v, kSlideShapeUnset);
    EXPECT_TRUE(shape.text.empty() && shape.runs.empty());
    shape.text = {1};
    SlideShapeFree(&shape);
    EXPECT_TRUE(shape.text.empty());
}

// The drawing part over a part of a package, with its relationships part.
struct DrawingWorld {
    // Gives true only when both parts are open and loaded. The package must already be in world.
    // The relationships are loaded before the drawing, because the drawing part is handed them to
    // resolve its relationship ids.
    bool Open(const std::string& drawing) {
        if (cache.Init(&world.extender, &world.package, world.reader, &world.saved, "d") != kQelOk)
            return false;
        const std::string rels = RelsPartName(drawing);
        if (cache.OpenPart(rels.c_str(), 0, &relsStream) || cache.OpenPart(drawing.c_str(), 0, &stream))
            return false;
        PartLoadRequest r;
        r.stream = relsStream;
        r.cache = &cache;
        r.partName = rels.c_str();
        // Targets are resolved against the folder of the source part: for "d/vml1.vml" the target
        // "../m/a.png" becomes "m/a.png".
        if (relationships.LoadPart(r, RelsSourceFolder(rels)))
            return false;
        r.stream = stream;
        r.partName = drawing.c_str();
        return part.LoadPart(r, &relationships, &fonts, &pictures) == kQelOk;
    }
    // Closes the streams while the cache and the world are still alive. The cache is declared
    // after the world it points into, so it is also destroyed before it.
    ~DrawingWorld() { (void)cache.CloseAll(false, false); }
    PptxWorld world;
    PackagePartCache cache;
    DXmlStream* relsStream = nullptr;
    DXmlStream* stream = nullptr;
    DXmlRelationshipPart relationships;
    DXmlDrawingPart part;
    FontTable fonts;
    StringList pictures;
};

TEST(XmlValuesTest, ShapeImagesOfTheCorpusVmlParts) {
    struct Case {
        const char* package;
        const char* drawing;
        const char* shape;
        const char* picture; // null: the shape is not there
    } cases[] = {
        {"45545_Comment.pptx", "ppt/drawings/vmlDrawing1.vml", "_x0000_s584709", "ppt/media/image1.png"},
        {"45545_Comment.pptx", "ppt/drawings/vmlDrawing2.vml", "_x0000_s681987", "ppt/media/image2.wmf"},
        {"45545_Comment.pptx", "ppt/drawings/vmlDrawing3.vml", "_x0000_s676869", "ppt/media/image1.png"},
        {"keyframes.pptx", "ppt/drawings/vmlDrawing1.vml", "ShockwaveFlash1", "ppt/media/image3.png"},
        {"keyframes.pptx", "ppt/drawings/vmlDrawing2.vml", "WindowsMediaPlayer1", "ppt/media/image4.png"},
        {"keyframes.pptx", "ppt/drawings/vmlDrawing2.vml", "_x0000_s3074", nullptr}, // an o:spid, not an id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + " " + c.drawing);
        const std::string path = CorpusPath("ooxml/pptx/" + std::string(c.package));
        if (path.empty() || !std::filesystem::exists(path))
            GTEST_SKIP() << "no corpus";
        // A fresh world for each case keeps pictures from an earlier package out of the list that
        // the index refers to.
        DrawingWorld w;
        ASSERT_TRUE(w.world.CopyPackage(path, "v.pptx"));
        ASSERT_TRUE(w.Open(c.drawing));
        uint32_t index = 77;
        ASSERT_EQ(w.part.FindShapeImage(c.shape, &index), kQelOk);
        if (!c.picture) {
            // A shape that is not found is no error: the call returns kQelOk and leaves the index
            // as it was, so callers must preset it to tell the two apart.
            EXPECT_EQ(index, 77u);
            continue;
        }
        const char* name = nullptr;
        ASSERT_EQ(StringListAt(&w.pictures, index, &name), kQelOk);
        EXPECT_STREQ(name, c.picture);
    }
}

TEST(XmlValuesTest, AShapeWithTwoImagesGivesTheLast) {
    DrawingWorld w;
    ASSERT_TRUE(w.world.WritePackage(
        "v.pptx", {{"d/vml1.vml", "<xml><v:group><v:shape id=\"s1\"><v:imagedata o:relid=\"rId9\"/></v:shape></v:group>"
                                  "<v:shape id=\"s1\"><v:imagedata o:relid=\"rId1\"/><v:fill/>"
                                  "<v:imagedata o:relid=\"rId2\"></v:imagedata></v:shape></xml>"},
                   {"d/_rels/vml1.vml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"../m/a.png\"/>"
                                             "<Relationship Id=\"rId2\" Target=\"../m/b.png\"/>"
                                             "<Relationship Id=\"rId9\" Target=\"../m/grouped.png\"/></Relationships>"}}));
    ASSERT_TRUE(w.Open("d/vml1.vml"));
    uint32_t index = 77;
    ASSERT_EQ(w.part.FindShapeImage("s1", &index), kQelOk);
    // The shape inside the group has the same id and comes first, yet its picture never enters the
    // list. Both images of the outer shape do, in document order, and the index ends on the later
    // one, 1 for "m/b.png".
    EXPECT_EQ(w.pictures.items, (std::vector<std::string>{"m/a.png", "m/b.png"}));
    EXPECT_EQ(index, 1u);
}

} // namespace

}  // namespace vistrel
