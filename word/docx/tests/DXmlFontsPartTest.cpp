// The font table part: the sorted table, the fonts it declares at load, and the three indices.
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/tests/DocxTestWorld.h"
#include "word/model/formats/FontDesc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

// The tests compare whole parts byte for byte with what this returns, so the text around inner has
// to match exactly. Fonts added at load are expected at the end of inner, right before the end
// tag.
std::string FontsXml(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
           inner + "</w:fonts>";
}

// Puts a DXmlFontsPart in place of the part object that DocxPartRig opens. Load comes first, since
// the other methods use fonts without checking it.
class FontsRig {
public:
    explicit FontsRig(const std::string& root) : rig(root, kXmlPartFonts) {}
    ~FontsRig()
    {
        // fonts is null when the rig did not open. Otherwise the part is closed before it is
        // deleted, and both happen while rig is still alive.
        if (fonts) (void)fonts->CloseFiles(true);
        fonts.reset();
    }
    QelError Load(const std::string& xml, const char* major, const char* minor)
    {
        // This is neither of the answers the tests accept from Load, so a failed setup cannot pass
        // for a damaged part.
        if (!rig.Open(xml, true, 0)) return generalErrUnknownError;
        delete rig.part;
        rig.part = nullptr;
        fonts = std::make_unique<DXmlFontsPart>();
        return fonts->LoadPart(&rig.load, major, minor);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < fonts->GetFontCount(); ++i) {
            // The number is the family as the table stores it: roman is 1, swiss 2, modern 3,
            // script 4, and auto or no family 0.
            out.push_back(std::string(fonts->GetEntry(i).name) + "/" + std::to_string(fonts->GetEntry(i).family));
        }
        return out;
    }
    std::string Bytes()
    {
        if (fonts->Flush()) return "<error>";
        return DocxReadWhole(rig.stream);
    }
    DocxPartRig rig;
    std::unique_ptr<DXmlFontsPart> fonts;
};

const char kCalibri[] = "<w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/>"
                        "<w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/><w:sig w:usb0=\"1\"/></w:font>";
const char kCambria[] = "<w:font w:name=\"Cambria\"><w:family w:val=\"roman\"/></w:font>";

} // namespace

TEST(DXmlFontsPartTest, ThemeFontsAndDeclaredFonts)
{
    TestDevice device;
    std::string bytes;
    {
        FontsRig r(device.Root());
        ASSERT_EQ(r.Load(FontsXml(std::string(kCalibri) + kCambria), "Cambria", "Calibri"), kQelOk);
        EXPECT_EQ(r.Names(), (std::vector<std::string>{"Arial/2", "Calibri/2", "Cambria/1", "Courier New/3", "Symbol/1",
                                                       "Times New Roman/1", "Wingdings/0"}));
        // The indices refer to the finished, sorted table: Arial, added at load, comes in front
        // and puts Calibri at 1 instead of 0.
        EXPECT_EQ(r.fonts->defaultFontIndex, 1u);
        EXPECT_EQ(r.fonts->minorFontIndex, 1u);
        EXPECT_EQ(r.fonts->majorFontIndex, 2u);
        // The five missing fonts were written before the end tag, in the table's order.
        bytes = r.Bytes();
        const std::string inserted =
            "<w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"
            "<w:font w:name=\"Courier New\"><w:charset w:val=\"00\"/><w:family w:val=\"modern\"/></w:font>"
            "<w:font w:name=\"Symbol\"><w:charset w:val=\"02\"/><w:family w:val=\"roman\"/></w:font>"
            "<w:font w:name=\"Times New Roman\"><w:charset w:val=\"00\"/><w:family w:val=\"roman\"/></w:font>"
            "<w:font w:name=\"Wingdings\"><w:charset w:val=\"02\"/><w:family w:val=\"auto\"/></w:font>";
        EXPECT_EQ(bytes, FontsXml(std::string(kCalibri) + kCambria + inserted));

        EXPECT_EQ(r.fonts->GetThemeFontIndex("minorHAnsi"), 1u);
        EXPECT_EQ(r.fonts->GetThemeFontIndex("majorHAnsi"), 2u);
        // Sharing the first four letters with "minor" is not enough for the minor font: this name
        // and null both get the major one.
        EXPECT_EQ(r.fonts->GetThemeFontIndex("minoX"), 2u);
        EXPECT_EQ(r.fonts->GetThemeFontIndex(nullptr), 2u);
        EXPECT_EQ(r.fonts->FindFont("Symbol"), 4u);
        // FindFont compares case and reports a missing name, while GetFontIndex below answers with
        // the default font, Calibri at 1.
        EXPECT_EQ(r.fonts->FindFont("symbol"), kXmlFontNotFound);
        EXPECT_EQ(r.fonts->GetFontIndex("Nope"), 1u);

        FontDesc desc;
        ASSERT_EQ(r.fonts->GetFont(3, &desc), kQelOk);
        EXPECT_STREQ(desc.name.GetNarrowText(), "Courier New");
        EXPECT_EQ(desc.family, 3u);
        FontDesc past;
        ASSERT_EQ(r.fonts->GetFont(99, &past), kQelOk); // past the count: the default font
        EXPECT_STREQ(past.name.GetNarrowText(), "Calibri");
    } // one part file at a time on the device

    // A second load of the same bytes declares nothing more.
    FontsRig again(device.Root());
    ASSERT_EQ(again.Load(bytes, "Cambria", "Calibri"), kQelOk);
    EXPECT_EQ(again.Bytes(), bytes);
}

TEST(DXmlFontsPartTest, NoThemeAndNoTable)
{
    TestDevice device;
    {
        FontsRig r(device.Root());
        ASSERT_EQ(r.Load(FontsXml(kCambria), nullptr, nullptr), kQelOk);
        // Cambria is the one font declared in the part, so Calibri and the five others were added:
        // 1 + 6 = 7.
        EXPECT_EQ(r.fonts->GetFontCount(), 7u);
        EXPECT_EQ(r.fonts->defaultFontIndex, 1u); // Calibri, declared at load
        EXPECT_EQ(r.fonts->majorFontIndex, 0u);
        EXPECT_EQ(r.fonts->minorFontIndex, 0u);
    }
    {
        // No w:fonts element: Calibri in the table only, the part untouched.
        FontsRig r(device.Root() + "/b");
        const std::string xml = "<?xml version=\"1.0\"?><other/>";
        ASSERT_EQ(r.Load(xml, "Missing", nullptr), kQelOk);
        EXPECT_EQ(r.Names(), (std::vector<std::string>{"Calibri/2"}));
        EXPECT_EQ(r.fonts->majorFontIndex, 0u); // not found: the default
        // Without a w:fonts end tag there is no place to insert a declaration, so the bytes stay
        // as they were.
        EXPECT_EQ(r.Bytes(), xml);
    }
}

TEST(DXmlFontsPartTest, NamesAreReadWhole)
{
    TestDevice device;
    FontsRig r(device.Root());
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9"; // 400 bytes, cut nowhere
    ASSERT_EQ(r.Load(FontsXml("<w:font w:name=\"arial\"><w:family w:val=\"script\"/></w:font>"
                              "<w:font><w:family w:val=\"modern\"/></w:font>" // no name: not entered
                              "<w:font w:name=\"Empty\"/>"                     // empty element: not entered
                              "<w:font w:name=\"Caf&#233; &amp; Co\"><w:x><w:family w:val=\"roman\"/></w:x></w:font>"
                              "<w:font w:name=\"" + longName + "\"/>"
                              "<w:font w:name=\"" + longName + "\"></w:font>"),
                     nullptr, nullptr),
              kQelOk);
    // Names sort by unsigned bytes: "arial" is an entry apart from "Arial" and comes after
    // "Wingdings", and the long name, which begins with 0xC3, comes last. The family inside w:x is
    // not the font's own child, so that font stays at 0. The long name is entered once, from the
    // element with a separate end tag.
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"Arial/2", "Caf\xC3\xA9 & Co/0", "Calibri/2", "Courier New/3",
                                                   "Symbol/1", "Times New Roman/1", "Wingdings/0", "arial/4",
                                                   longName + "/0"}));
}

TEST(DXmlFontsPartTest, DamagedPartsAnswerCorruptData)
{
    TestDevice device;
    const std::string full = FontsXml(std::string(kCalibri) + kCambria);
    int corrupt = 0;
    for (size_t cut = 0; cut < full.size(); cut += 3) {
        FontsRig r(device.Root() + "/" + std::to_string(cut));
        const QelError e = r.Load(full.substr(0, cut), nullptr, nullptr);
        EXPECT_TRUE(e == kQelOk || e == wordErrCorruptData) << cut << " " << std::hex << e;
        // A cut part may still load, so both answers pass inside the loop; the count makes sure
        // that at least one cut was refused.
        corrupt += e == wordErrCorruptData;
    }
    EXPECT_GT(corrupt, 0);

    FontsRig bomb(device.Root() + "/bomb");
    // The name uses two entities from the DOCTYPE, one that refers to itself and one that points
    // to a file. Load has to succeed without resolving either, unlike &amp; and &#233;, which are
    // decoded in the test above.
    ASSERT_EQ(bomb.Load("<!DOCTYPE w:fonts [<!ENTITY a \"&a;&a;\"><!ENTITY x SYSTEM \"file:///etc/hostname\">]>" +
                            FontsXml("<w:font w:name=\"&a;&x;\"></w:font>"),
                        nullptr, nullptr),
              kQelOk);
    // The ampersand, 0x26, sorts before the letters, which puts this entry at index 0.
    EXPECT_EQ(bomb.fonts->FindFont("&a;&x;"), 0u); // kept as written, never expanded
}

}  // namespace scribon
