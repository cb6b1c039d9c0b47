// The font manager against the private fonts built from Debian's fonts, in a
// font world of its own (a private fontconfig configuration, no Wine fonts):
// the matching table, enumeration classes and defaults, both caches, sizes,
// scripts, the private font installation and metrics checked with fontTools.
#include "foundation/text/VString.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/fonts/DFontWin32.h"
#include "platformlib/fonts/FontSubstitution.h"
#include "wince/CodePages.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Text.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string kTestsDir = BinaryDir() + "/tests";

// Before any font call: fontconfig reads only our configuration, and the host
// layer adds no Wine fonts, so what the machine has installed does not matter.
bool japaneseFace = false;
bool lightFace = false;

class PrivateFontWorld : public ::testing::Environment {
public:
    void SetUp() override {
        // One folder per process: ctest runs the cases of this binary side by side.
        dir = ScratchDir() + "/fontworld" + std::to_string(TestProcessId());
        fs::create_directories(dir + "/fonts");
        fs::create_directories(dir + "/cache");
        // A face that claims only the Japanese code page gives the list an entry of script 4.
        std::string cmd = "/usr/bin/python3 -c \"import sys;from fontTools.ttLib import TTFont;"
                          "f=TTFont(sys.argv[1]);f['OS/2'].ulCodePageRange1=1<<17;f['OS/2'].ulCodePageRange2=0;"
                          "n=f['name'];n.names=[r for r in n.names if r.nameID not in (1,4,16)];"
                          "n.setName('Test Gothic',1,3,1,0x409);n.setName('Test Gothic',4,3,1,0x409);"
                          "f.save(sys.argv[2])\" '" + BinaryDir() +
                          "/tests/albany__.ttf' '" + dir + "/fonts/testgothic.ttf' 2>/dev/null";
        japaneseFace = std::system(cmd.c_str()) == 0;
        // A light weight listed as a family of its own, as hosts list the weights of some families.
        cmd = "/usr/bin/python3 -c \"import sys;from fontTools.ttLib import TTFont;"
              "f=TTFont(sys.argv[1]);f['OS/2'].usWeightClass=300;"
              "n=f['name'];n.names=[r for r in n.names if r.nameID not in (1,4,16,17)];"
              "n.setName('Cumberland MT Light',1,3,1,0x409);n.setName('Cumberland MT Light',4,3,1,0x409);"
              "f.save(sys.argv[2])\" '" +
              BinaryDir() + "/tests/cumbr.ttf' '" + dir + "/fonts/cumbrlight.ttf' 2>/dev/null";
        lightFace = std::system(cmd.c_str()) == 0;
        std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << dir
                                           << "/fonts</dir>\n<cachedir>" << dir << "/cache</cachedir>\n"
                                           << "<alias binding=\"same\"><family>Calibri</family><accept><family>"
                                              "Cumberland MT</family></accept></alias>\n</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
        setenv("TESSARY_WINE_FONT_DIR", "", 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

private:
    std::string dir;
};
const auto* const kWorld = ::testing::AddGlobalTestEnvironment(new PrivateFontWorld);

bool PrivateFontsBuilt() { return fs::exists(kTestsDir + "/albany__.ttf") && fs::exists(kTestsDir + "/QuorDing.ttf"); }

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

class FontManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        manager = new DFontManagerWin32();
        ASSERT_EQ(manager->Init(nullptr, 96), kQelOk);
    }
    void TearDown() override {
        if (manager) manager->Release();
    }
    std::string FaceOf(uint32_t font) {
        FontListEntry e;
        return manager->Entry(font, &e) ? N(e.face) : "<none>";
    }
    // Resolves a request (its face in UTF-8, or in UTF-16 as the canvas passes it); the face's name and
    // the exact flag.
    std::pair<std::string, bool> Resolve(const char* face, int32_t script, int32_t cls, bool wide = false) {
        VString name;
        FontDescription d;
        if (face) {
            EXPECT_EQ(name.SetBytes(face, kQelUnknown, kVStringUtf8), kQelOk);
            if (wide) EXPECT_EQ(name.ConvertTo(kVStringUtf16LE), kQelOk);
            d.face = &name;
        }
        d.script = script;
        d.familyClass = cls;
        uint32_t font = 12345;
        uint8_t exact = 7;
        EXPECT_EQ(manager->FindFont(&d, &font, &exact), kQelOk);
        return {FaceOf(font), exact != 0};
    }
    TestDevice device;
    DFontManagerWin32* manager = nullptr;
};

TEST_F(FontManagerTest, MatchingTable) {
    struct Case {
        const char* face;
        int32_t script, cls;
        const char* expect;
        bool exact;
    } cases[] = {
        {"Times New Roman", 1, 0, "Thorndale MT", false},
        {"Arial Narrow", 1, 0, "Albany MT", false},
        {"Courier New", 1, 0, "Cumberland MT", false},
        {"Wingdings", 1, 4, "QuorDings", true},
        {"Wingdings 3", 1, 0, "QuorDings", true},
        {"Symbol", 1, 4, "Symbol MT", true},
        {"ITC Zapf Dingbats", 1, 0, "Monotype Sorts", true},
        {"Albany MT", 1, 3, "Albany MT", true},
        // A face the device lacks and the lists do not know takes the host's stand-in for it (this world's
        // configuration, as Debian's maps Calibri to Carlito), not the serif default; a face the host has
        // no stand-in for keeps the default of its class.
        {"Calibri", 1, 0, "Cumberland MT", false},
        {"Segoe", 1, 0, "Thorndale MT", false},
        {"Segoe", 1, 3, "Albany MT", false},
        // A style's own face name: the family's stand-in, in the style's face when the device lists one by
        // that name, else in the regular; the family itself when the device has it. An unknown family, or
        // a name of style words alone, keeps the default of its class.
        {"Calibri Light", 1, 0, "Cumberland MT Light", false},
        {"Calibri  Light ", 1, 0, "Cumberland MT Light", false},
        {"Calibri Bold", 1, 0, "Cumberland MT", false},
        {"Calibri Semi Bold Condensed", 1, 0, "Cumberland MT", false},
        {"QuorDings Bold", 1, 0, "QuorDings", false},
        {"Segoe UI Semibold", 1, 0, "Thorndale MT", false},
        {"Segoe UI Semibold", 1, 3, "Albany MT", false},
        {"Bold", 1, 0, "Thorndale MT", false},
        {nullptr, 1, 0, "Thorndale MT", false},
        {nullptr, 1, 1, "Cumberland MT", false},
        {"Albany MT", 0, 0, "Albany MT", false},         // script 0: only the family default
        {"Times New Roman", 4, 0, "Test Gothic", false}, // first face of the script
    };
    // Each request differs from the one before in one field or more, in either text encoding and in
    // either order: an answer kept from the request before never stands for another.
    for (bool wide : {false, true}) {
        for (bool backwards : {false, true}) {
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[backwards ? std::size(cases) - 1 - i : i];
                if (c.script == 4 && !japaneseFace) continue;
                if (std::string(c.expect).find("Light") != std::string::npos && !lightFace)
                    continue;
                auto [face, exact] = Resolve(c.face, c.script, c.cls, wide);
                EXPECT_EQ(face, c.expect) << (c.face ? c.face : "(no face)") << " script " << c.script;
                EXPECT_EQ(exact, c.exact) << (c.face ? c.face : "(no face)");
            }
        }
    }
}

TEST_F(FontManagerTest, SystemCjkScriptFollowsTheCodePage) {
    UINT saved = GetACP();
    WinceSetACP(932);
    EXPECT_EQ(DFontManagerWin32::SystemCjkScript(), 4);
    if (japaneseFace) {
        EXPECT_EQ(Resolve("Times New Roman", 8, 0).first, "Test Gothic");
    }
    EXPECT_EQ(manager->GetScriptForChar(0x2014), 4);
    WinceSetACP(950);
    EXPECT_EQ(manager->GetScriptForChar(0x4E00), 3);
    WinceSetACP(1252);
    EXPECT_EQ(manager->GetScriptForChar(0x25A0), 2);
    WinceSetACP(saved);
    struct Case {
        uint32_t code;
        int32_t script;
    } cases[] = {{0x3042, 1}, {0x0041, 1}, {0x05D0, 5}, {0x0627, 6}, {0x0E01, 7}, {0xAC00, 1}, {0x9FC0, 1}};
    for (const Case& c : cases) EXPECT_EQ(manager->GetScriptForChar(c.code), c.script) << std::hex << c.code;
}

TEST_F(FontManagerTest, EnumerationClassesAndDefaults) {
    uint32_t count = 0;
    ASSERT_EQ(manager->GetFontCount(&count), kQelOk);
    std::map<std::string, int32_t> classes;
    for (uint32_t i = 0; i < count; ++i) {
        FontListEntry e;
        ASSERT_TRUE(manager->Entry(i, &e));
        if (e.script == 1) classes[N(e.face)] = e.familyClass;
    }
    EXPECT_EQ(classes["Albany MT"], 3);
    EXPECT_EQ(classes["Thorndale MT"], 2);
    EXPECT_EQ(classes["Cumberland MT"], 1);
    EXPECT_EQ(classes["Symbol MT"], 4);
    EXPECT_EQ(classes["Monotype Sorts"], 4);
    EXPECT_EQ(classes["QuorDings"], 4);
    EXPECT_EQ(FaceOf(manager->DefaultSansSerif()), "Albany MT");
    EXPECT_EQ(FaceOf(manager->DefaultSerif()), "Thorndale MT");
    EXPECT_EQ(FaceOf(manager->DefaultMonospace()), "Cumberland MT");
    EXPECT_EQ(manager->PrivateFontError(), kQelOk);
}

TEST_F(FontManagerTest, FontObjectCacheKeepsFiveAndCallersKeepTheirs) {
    uint32_t count = 0;
    ASSERT_EQ(manager->GetFontCount(&count), kQelOk);
    ASSERT_GE(count, 6u);
    IQelFont* first = nullptr;
    ASSERT_EQ(manager->CreateFont(0, &first), kQelOk);
    IQelFont* again = nullptr;
    ASSERT_EQ(manager->CreateFont(0, &again), kQelOk);
    EXPECT_EQ(first, again); // one object per number while cached
    again->Release();
    for (uint32_t i = 1; i < 6; ++i) {
        IQelFont* f = nullptr;
        ASSERT_EQ(manager->CreateFont(i, &f), kQelOk);
        f->Release();
    }
    // The cache let go of number 0; the caller's reference keeps it alive and usable.
    int16_t height = 0;
    EXPECT_EQ(first->GetHeight(&height), kQelOk);
    EXPECT_GT(height, 0);
    IQelFont* fresh = nullptr;
    ASSERT_EQ(manager->CreateFont(0, &fresh), kQelOk);
    EXPECT_NE(fresh, first);
    fresh->Release();
    EXPECT_EQ(first->Release(), 0u);
    IQelFont* none = nullptr;
    EXPECT_EQ(manager->CreateFont(count, &none), generalErrIndexOutOfRange);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(manager->ClearFontCache(), kQelOk);
    uint32_t result = 5;
    EXPECT_EQ(manager->QueryNotImplemented(1, &result), generalErrNotImplemented);
    EXPECT_EQ(result, 0u);
}

TEST_F(FontManagerTest, GdiFontCacheSizesAndScale) {
    IQelFont* font = nullptr;
    ASSERT_EQ(manager->CreateFont(manager->DefaultSansSerif(), &font), kQelOk);
    auto* d = static_cast<DFontWin32*>(font);
    int16_t h = 0, sizes[] = {8, 10, 12, 14};
    int16_t heights[4] = {};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(font->SetPointSize(sizes[i]), kQelOk);
        ASSERT_EQ(font->GetHeight(&heights[i]), kQelOk);
    }
    EXPECT_LT(heights[0], heights[3]);
    EXPECT_EQ(d->CachedGdiFonts(), 3u);
    ASSERT_EQ(font->SetWidthScale(1.0f), kQelOk); // unchanged: fonts stay
    EXPECT_EQ(d->CachedGdiFonts(), 3u);
    ASSERT_EQ(font->SetWidthScale(0.5f), kQelOk);
    EXPECT_EQ(d->CachedGdiFonts(), 0u);
    ASSERT_EQ(font->GetHeight(&h), kQelOk);
    EXPECT_EQ(h, heights[3]); // the scale narrows, it does not shorten

    int32_t twips = 0;
    int16_t points = 0;
    ASSERT_EQ(font->SetSizeInTwips(230), kQelOk);
    ASSERT_EQ(font->GetPointSize(&points), kQelOk);
    EXPECT_EQ(points, 12);
    ASSERT_EQ(font->GetSizeInTwips(&twips), kQelOk);
    EXPECT_EQ(twips, 240);
    ASSERT_EQ(font->SetSizeInTwips(229), kQelOk);
    ASSERT_EQ(font->GetPointSize(&points), kQelOk);
    EXPECT_EQ(points, 11);
    ASSERT_EQ(font->SetSizeInTwips(20 * 70000), kQelOk); // would wrap a 16-bit size
    ASSERT_EQ(font->GetPointSize(&points), kQelOk);
    EXPECT_EQ(points, 32767);
    ASSERT_EQ(font->GetHeight(&h), kQelOk);
    EXPECT_GT(h, 0); // a huge size never wraps into a negative metric

    VString* name = nullptr;
    ASSERT_EQ(font->GetFaceName(&name), kQelOk);
    EXPECT_EQ(std::u16string(name->GetWideText()), u"Albany MT");
    delete name;
    uint8_t flag = 0;
    ASSERT_EQ(font->SetBold(1), kQelOk);
    ASSERT_EQ(font->IsBold(&flag), kQelOk);
    EXPECT_EQ(flag, 1);
    font->Release();
}

// fontTools' reading of a built font: units per em, Windows ascent and descent,
// and the advances of a few characters.
struct FontFacts {
    int upem = 0, winAscent = 0, winDescent = 0;
    std::map<char, int> advances;
};

bool ReadWithFontTools(const std::string& file, const std::string& chars, FontFacts* facts) {
    std::string out = ScratchDir() + "/facts.txt";
    std::string cmd = "/usr/bin/python3 -c \"import sys;from fontTools.ttLib import TTFont;f=TTFont(sys.argv[1]);"
                      "c=f.getBestCmap();o=f['OS/2'];print(f['head'].unitsPerEm,o.usWinAscent,o.usWinDescent);"
                      "[print(ord(ch),f['hmtx'][c[ord(ch)]][0]) for ch in sys.argv[2]]\" '" +
                      file + "' '" + chars + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(out);
    if (!(in >> facts->upem >> facts->winAscent >> facts->winDescent)) return false;
    int code, advance;
    while (in >> code >> advance) facts->advances[char(code)] = advance;
    return facts->advances.size() == chars.size();
}

TEST_F(FontManagerTest, MetricsAndAdvancesAgreeWithFontTools) {
    struct Case {
        const char* face;
        const char* file;
    } cases[] = {{"Albany MT", "albany__.ttf"}, {"Thorndale MT", "thor____.ttf"}, {"Cumberland MT", "cumbr.ttf"}};
    const std::string chars = "AWimx0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        FontFacts facts;
        if (!ReadWithFontTools(kTestsDir + "/" + c.file, chars, &facts)) GTEST_SKIP() << "fontTools unavailable";
        uint32_t number = manager->FindExact(W(c.face).c_str(), 1);
        ASSERT_NE(number, kNoFont);
        IQelFont* font = nullptr;
        ASSERT_EQ(manager->CreateFont(number, &font), kQelOk);
        for (int16_t points : {9, 12, 24}) {
            ASSERT_EQ(font->SetPointSize(points), kQelOk);
            int16_t ascent = 0, descent = 0, height = 0;
            ASSERT_EQ(font->GetAscent(&ascent), kQelOk);
            ASSERT_EQ(font->GetDescent(&descent), kQelOk);
            ASSERT_EQ(font->GetHeight(&height), kQelOk);
            const double ppem = MulDiv(points, 96, 72);
            EXPECT_NEAR(ascent, facts.winAscent * ppem / facts.upem, 1.0) << points;
            EXPECT_NEAR(descent, facts.winDescent * ppem / facts.upem, 1.0) << points;
            EXPECT_EQ(height, ascent + descent);
            HDC dc = GetDC(nullptr);
            HGDIOBJ old = SelectObject(dc, static_cast<DFontWin32*>(font)->CurrentGdiFont());
            for (char ch : chars) {
                INT width = 0;
                ASSERT_TRUE(GetCharWidth32W(dc, UINT(ch), UINT(ch), &width));
                EXPECT_NEAR(width, facts.advances[ch] * ppem / facts.upem, 1.0) << ch << " at " << points;
            }
            SelectObject(dc, old);
            ReleaseDC(nullptr, dc);
        }
        font->Release();
    }
}

TEST_F(FontManagerTest, ClassificationAndSubstitutionLists) {
    struct Case {
        const char16_t* face;
        int32_t cls;
    } cases[] = {
        {u"Arial Narrow", 3}, {u"Trebuchet MS", 3}, {u"Lucida Sans Unicode", 3}, {u"Comic Sans MS", 3},
        {u"Times New Roman", 2}, {u"Georgia", 2}, {u"Courier New", 1}, {u"Lucida Console", 1},
        {u"Webdings", 4}, {u"Zapf Dingbats", 4}, {u"Symbol", 4}, {u"Wingdings 2", 4}, {u"Tahoma Bold", 3},
        {u"Segoe", 0}, {u"", 3}, {u"Bitstream Vera Sans Mono", 3}, {u"Monotype Corsiva", 1},
    };
    for (const Case& c : cases) {
        int32_t cls = -1;
        ASSERT_EQ(ClassifyFace(c.face, &cls), kQelOk);
        EXPECT_EQ(cls, c.cls) << N(c.face);
    }
    EXPECT_EQ(std::u16string(SymbolSubstitute(u"ITC Zapf Dingbats")), u"Monotype Sorts");
    EXPECT_EQ(std::u16string(SymbolSubstitute(u"Wingdings 3")), kPrivateDingbatFace);
    EXPECT_EQ(std::u16string(SymbolSubstitute(u"Symbol")), u"Symbol MT");
    EXPECT_EQ(SymbolSubstitute(u"Georgia"), nullptr);
}

TEST(FaceFamilyOf, StyleWordsAreCutFromTheEnd) {
    struct Case {
        const char16_t* face;
        const char16_t* family;
    } cases[] = {
        {u"Calibri Light", u"Calibri"},
        {u"Segoe UI Semibold", u"Segoe UI"},
        {u"Segoe UI SemiBold", u"Segoe UI"},
        {u"Segoe UI Semi Bold", u"Segoe UI"},
        {u"Gill Sans Ultra Bold", u"Gill Sans"},
        {u"Arial Narrow Bold Italic", u"Arial"},
        {u"Calibri  light ", u"Calibri"},
        {u"Cambria Math", u"Cambria Math"},   // not a style word
        {u"Bodoni Ultra", u"Bodoni Ultra"},   // a prefix alone is no style
        {u"Delight", u"Delight"},             // a whole word, not an ending
        {u"Calibri-Light", u"Calibri-Light"}, // words are parted by spaces
        {u"Light", u"Light"},                 // the family is never empty
        {u"Bold Italic", u"Bold"},
        {u"Semi Bold", u"Semi"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(FaceFamilyOf(c.face)), std::u16string(c.family)) << N(c.face);
}

// The private fonts copied into a device folder, with some of them broken or missing.
class PrivateFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        fs::create_directories(device.HostPath("/Fonts"));
        for (const WCHAR* const* f = kPrivateFontFiles; *f; ++f)
            fs::copy_file(kTestsDir + "/" + N(*f), device.HostPath("/Fonts/" + N(*f)));
    }
    TestDevice device;
};

// A private font that is no font, or a damaged one whose reader would ask for more memory than the file
// holds (the font fuzz target's 20-byte Type 1 file claiming a 2.3 GB segment), is not added; the manager
// keeps the system's word for why (no font file, damaged data) and serves the others.
TEST_F(PrivateFontsTest, OneBrokenFontLeavesTheOthersServing) {
    std::string claims;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/wince/fuzz/font-seeds/pfb-segment-past-end.pfb", claims));
    const struct {
        const char* name;
        std::string bytes;
        DWORD error;
    } broken[] = {{"not a font", "not a font at all", ERROR_FILE_NOT_FOUND},
                  {"a segment claimed past the end", claims, ERROR_INVALID_DATA}};
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Fonts/thor____.ttf"), b.bytes));
        auto* m = new DFontManagerWin32();
        m->SetPrivateFontFolder(u"\\Fonts\\");
        ASSERT_EQ(m->Init(nullptr, 96), kQelOk);
        EXPECT_EQ(m->PrivateFontError(), QelError(b.error));
        uint32_t count = 0;
        ASSERT_EQ(m->GetFontCount(&count), kQelOk);
        EXPECT_GE(count, 5u);
        EXPECT_EQ(m->FindExact(u"Thorndale MT", 1), kNoFont);
        EXPECT_NE(m->FindExact(u"Albany MT", 1), kNoFont);
        EXPECT_NE(m->FindExact(u"QuorDings", 1), kNoFont);
        // The serif family falls back to what the device has.
        FontListEntry serif;
        ASSERT_TRUE(m->Entry(m->DefaultSerif(), &serif));
        m->Release();
    }
}

TEST_F(PrivateFontsTest, DingbatFontAlsoFromTheSharedFolder) {
    PrivateFontResult none = InstallPrivateFonts(PrivateFontDirection::Install, u"\\Nowhere\\");
    EXPECT_EQ(none.installed, 0u);
    EXPECT_EQ(none.lastError, kQelOk);
    fs::create_directories(device.HostPath("/Program Files/TessaryFonts"));
    fs::rename(device.HostPath("/Fonts/QuorDing.ttf"), device.HostPath("/Program Files/TessaryFonts/QuorDing.ttf"));
    fs::rename(device.HostPath("/Fonts/albany__.ttf"), device.HostPath("/Program Files/TessaryFonts/albany__.ttf"));
    PrivateFontResult r = InstallPrivateFonts(PrivateFontDirection::Install, u"\\Fonts\\");
    EXPECT_EQ(r.failed, 0u) << r.lastError;
    EXPECT_EQ(r.installed, 5u); // the dingbat font from the shared folder, not the sans-serif one
    EXPECT_EQ(r.lastError, kQelOk);
    (void)InstallPrivateFonts(PrivateFontDirection::Remove, u"\\Fonts\\");
}

TEST(FontManagerInit, MeasuringNeedsAWindow) {
    auto* m = new DFontManagerWin32();
    EXPECT_EQ(m->Init(nullptr, kMeasureResolution), generalErrInvalidParameter);
    uint32_t font = 0;
    uint8_t exact = 0;
    EXPECT_EQ(m->FindFont(nullptr, &font, &exact), generalErrInvalidParameter);
    IQelFont* f = nullptr;
    EXPECT_NE(m->CreateFont(0, &f), kQelOk);
    m->Release();
}

} // namespace
