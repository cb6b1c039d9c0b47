// Fonts and text against FreeType's own reading of the same font files: face
// mapping, the platform's metrics, extents, alignment, opaque and clipped
// output, DrawTextW's layout, enumeration and the programs' own font files.
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Text.h"
#include "wince/testing/HeapUse.h"
#include "wince/testing/TestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fonts come from the tests' own fontconfig setup, whatever the machine has.
const int kFontConfig = [] {
    static std::string conf = SourceDir() + "/wince/tests/data/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return 0;
}();

const char kLiberationSans[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

HFONT MakeFont(const char16_t* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0, LONG width = 0) {
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

std::u16string FaceOf(HDC dc) {
    WCHAR buf[LF_FACESIZE];
    int n = GetTextFaceW(dc, LF_FACESIZE, buf);
    return std::u16string(buf, buf + n);
}

// A memory DC over a white 32-bit DIB section.
struct Page {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    int w, h;
    Page(int width, int height) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits;
        dc = CreateCompatibleDC(nullptr);
        bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bm);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Page() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    // The box of every pixel that is not white; empty when there is none.
    RECT Ink(COLORREF background = RGB(255, 255, 255)) const {
        RECT r{w, h, -1, -1};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (GetPixel(dc, x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        if (r.right < 0) r = RECT{0, 0, 0, 0};
        return r;
    }
};

struct FreeTypeFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const char* file) {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, file, 0, &face);
    }
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    int Advance(int ppem, char16_t c) {
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)ppem);
        FT_Load_Char(face, c, FT_LOAD_DEFAULT);
        return (int)((face->glyph->metrics.horiAdvance + 32) >> 6);
    }
};

TEST(Fonts, DocumentFacesMapToMetricCompatibleFonts) {
    const std::map<std::u16string, std::u16string> cases = {
        {u"Arial", u"Liberation Sans"},        {u"Times New Roman", u"Liberation Serif"},
        {u"Courier New", u"Liberation Mono"},  {u"Calibri", u"Carlito"},
        {u"Cambria", u"Caladea"},              {u"Tahoma", u"Tahoma"},
        {u"Symbol", u"Symbol"},                {u"Wingdings", u"Wingdings"},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const auto& [asked, got] : cases) {
        HFONT f = MakeFont(asked.c_str(), -12);
        HGDIOBJ old = SelectObject(dc, f);
        EXPECT_EQ(FaceOf(dc), got);
        SelectObject(dc, old);
        DeleteObject(f);
    }
    EXPECT_EQ(FaceOf(dc), u"Tahoma"); // the stock system font
    DeleteDC(dc);
}

TEST(Fonts, MetricsFollowTheWindowsValuesOfTheFontFile) {
    FreeTypeFace ft(kLiberationSans);
    ASSERT_NE(ft.face, nullptr);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    double upem = ft.face->units_per_EM;
    HDC dc = CreateCompatibleDC(nullptr);
    for (LONG height : {-8, -11, -16, -24, -37, 12, 20, 33}) {
        HFONT f = MakeFont(u"Arial", height);
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(dc, &tm));
        if (height < 0) {
            EXPECT_EQ(tm.tmAscent, std::lround(os2->usWinAscent * -height / upem)) << height;
            EXPECT_EQ(tm.tmDescent, std::lround(os2->usWinDescent * -height / upem)) << height;
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height);
        } else {
            EXPECT_EQ(tm.tmHeight, height); // a positive height asks for the cell
        }
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_SWISS);
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH); // set means variable pitch
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        SIZE sz;
        ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hello, World", 12, &sz));
        if (height < 0) {
            int want = 0;
            for (char16_t c : std::u16string(u"Hello, World")) want += ft.Advance(-height, c);
            EXPECT_EQ(sz.cx, want) << height;
        }
        EXPECT_EQ(sz.cy, tm.tmHeight);
        SelectObject(dc, old);
        DeleteObject(f);
    }
    HFONT mono = MakeFont(u"Courier New", -13);
    SelectObject(dc, mono);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_MODERN);
    EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
    SIZE a, b;
    GetTextExtentPoint32W(dc, u"iiii", 4, &a);
    GetTextExtentPoint32W(dc, u"WWWW", 4, &b);
    EXPECT_EQ(a.cx, b.cx);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(mono);
    DeleteDC(dc);
}

TEST(Fonts, WeightWidthAndStyleChangeTheFace) {
    HDC dc = CreateCompatibleDC(nullptr);
    auto widthOf = [dc](HFONT f) {
        HGDIOBJ old = SelectObject(dc, f);
        SIZE s;
        GetTextExtentPoint32W(dc, u"Mississippi", 11, &s);
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        DeleteObject(f);
        return std::make_pair(s.cx, tm);
    };
    auto [regular, tmR] = widthOf(MakeFont(u"Arial", -20));
    auto [bold, tmB] = widthOf(MakeFont(u"Arial", -20, FW_BOLD));
    auto [narrow, tmN] = widthOf(MakeFont(u"Arial", -20, FW_NORMAL, 0, tmR.tmAveCharWidth / 2));
    auto [italic, tmI] = widthOf(MakeFont(u"Arial", -20, FW_NORMAL, 1));
    EXPECT_GT(bold, regular);
    EXPECT_EQ(tmB.tmWeight, FW_BOLD);
    EXPECT_NEAR(narrow, regular / 2, regular / 10);
    EXPECT_EQ(tmN.tmHeight, tmR.tmHeight);
    EXPECT_EQ(tmI.tmItalic, 1);
    // Tahoma comes in bold; a bold request from a face without one is made bold.
    auto [sym, tmS] = widthOf(MakeFont(u"Symbol", -20, FW_BOLD));
    EXPECT_EQ(tmS.tmWeight, FW_BOLD);
    EXPECT_EQ(tmS.tmCharSet, SYMBOL_CHARSET);
    (void)sym;
    DeleteDC(dc);
}

// Bold is drawn heavier than regular in each face a document names, Tahoma's stand-in among them: its
// bold face declares a bold weight but draws strokes as thin as the regular's, and is emboldened. The
// stroke of an "l" is measured at half its height.
TEST(Text, BoldIsHeavierInEveryFace) {
    auto stroke = [](const char16_t* face, LONG weight) {
        HFONT f = MakeFont(face, -48, weight);
        Page p(60, 70);
        SelectObject(p.dc, f);
        SetBkMode(p.dc, TRANSPARENT);
        const WCHAR l = u'l';
        ExtTextOutW(p.dc, 20, 5, 0, nullptr, &l, 1, nullptr);
        const RECT ink = p.Ink();
        int dark = 0;
        for (int x = 0; x < p.w; ++x)
            dark += GetPixel(p.dc, x, (ink.top + ink.bottom) / 2) != RGB(255, 255, 255) ? 1 : 0;
        SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
        return dark;
    };
    for (const char16_t* face : {u"Tahoma", u"Arial", u"Times New Roman", u"Verdana"}) {
        const int regular = stroke(face, FW_NORMAL), bold = stroke(face, FW_BOLD);
        EXPECT_GT(regular, 0);
        EXPECT_GE(bold * 10, regular * 13) << "regular " << regular << ", bold " << bold;
    }
}

TEST(Text, AlignmentMovesTheInk) {
    HFONT f = MakeFont(u"Arial", -20);
    TEXTMETRICW tm;
    SIZE ext;
    RECT boxes[3][3];
    const UINT horiz[3] = {TA_LEFT, TA_CENTER, TA_RIGHT}, vert[3] = {TA_TOP, TA_BASELINE, TA_BOTTOM};
    for (int v = 0; v < 3; ++v)
        for (int hz = 0; hz < 3; ++hz) {
            Page p(200, 100);
            SelectObject(p.dc, f);
            GetTextMetricsW(p.dc, &tm);
            GetTextExtentPoint32W(p.dc, u"Hxg", 3, &ext);
            SetBkMode(p.dc, TRANSPARENT);
            SetTextAlign(p.dc, horiz[hz] | vert[v]);
            EXPECT_TRUE(ExtTextOutW(p.dc, 100, 50, 0, nullptr, u"Hxg", 3, nullptr));
            boxes[v][hz] = p.Ink();
            SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
        }
    // Horizontal: left starts at x, centre straddles it, right ends at it.
    EXPECT_NEAR(boxes[0][0].left, 100, 3);
    EXPECT_NEAR(boxes[0][1].left, 100 - ext.cx / 2, 3);
    EXPECT_NEAR(boxes[0][2].right, 100, 3);
    // Vertical: the ink moves up by the ascent for the baseline, by the cell height for the bottom.
    EXPECT_EQ(boxes[0][0].top - boxes[1][0].top, tm.tmAscent);
    EXPECT_EQ(boxes[0][0].top - boxes[2][0].top, tm.tmHeight);
    EXPECT_GE(boxes[0][0].top, 50);
    EXPECT_LE(boxes[0][0].bottom, 50 + tm.tmHeight);
    DeleteObject(f);
}

TEST(Text, OpaqueAndClippedOutput) {
    HFONT f = MakeFont(u"Arial", -16);
    Page p(120, 40);
    SelectObject(p.dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(p.dc, &tm);
    SIZE ext;
    GetTextExtentPoint32W(p.dc, u"Wide text", 9, &ext);
    // An opaque background fills exactly the text's cell.
    SetBkColor(p.dc, RGB(0, 0, 255));
    SetTextColor(p.dc, RGB(255, 0, 0));
    ExtTextOutW(p.dc, 5, 5, 0, nullptr, u"Wide text", 9, nullptr);
    RECT ink = p.Ink();
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_LE(ink.right, 5 + ext.cx + 2); // a glyph may overhang its advance a little
    EXPECT_EQ(ink.bottom, 5 + tm.tmHeight);
    int lastRow = 5 + tm.tmHeight - 1; // no descenders in the text: background only
    EXPECT_EQ(GetPixel(p.dc, 5, lastRow), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(p.dc, 4, lastRow), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(p.dc, 5 + ext.cx - 1, lastRow), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(p.dc, 5 + ext.cx, lastRow), RGB(255, 255, 255));
    // ETO_OPAQUE fills the rectangle; ETO_CLIPPED keeps the glyphs inside it.
    Page q(120, 40);
    SelectObject(q.dc, f);
    SetBkMode(q.dc, TRANSPARENT);
    SetBkColor(q.dc, RGB(0, 255, 0));
    RECT r{10, 2, 30, 30};
    ExtTextOutW(q.dc, 5, 5, ETO_OPAQUE | ETO_CLIPPED, &r, u"Wide text", 9, nullptr);
    RECT qi = q.Ink();
    EXPECT_EQ(qi.left, 10);
    EXPECT_EQ(qi.right, 30);
    EXPECT_EQ(qi.bottom, 30);
    EXPECT_EQ(GetPixel(q.dc, 29, 29), RGB(0, 255, 0));
    SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(q.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(Text, ExtentsAndFit) {
    HFONT f = MakeFont(u"Times New Roman", -15);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, f);
    const char16_t* s = u"fit this";
    int dx[8];
    int fit = -1;
    SIZE all;
    ASSERT_TRUE(GetTextExtentExPointW(dc, s, 8, 1 << 20, &fit, dx, &all));
    EXPECT_EQ(fit, 8);
    EXPECT_EQ(dx[7], all.cx);
    for (int i = 1; i < 8; ++i) EXPECT_GE(dx[i], dx[i - 1]);
    GetTextExtentExPointW(dc, s, 8, dx[2], &fit, nullptr, nullptr);
    EXPECT_EQ(fit, 3); // exactly the first three
    GetTextExtentExPointW(dc, s, 8, dx[2] - 1, &fit, nullptr, nullptr);
    EXPECT_EQ(fit, 2);
    SIZE none;
    EXPECT_TRUE(GetTextExtentPoint32W(dc, s, 0, &none));
    EXPECT_EQ(none.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, s, -1, &none));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteDC(dc);
}

// Fractional widths are the outlines' design advances scaled to the size, not the advances fitted to the
// pixel grid that the whole widths are (those differ by up to a pixel a character at small sizes).
TEST(Text, FractionalWidthsAreTheOutlinesAdvancesAtTheSize) {
    FreeTypeFace ft(kLiberationSans);
    ASSERT_NE(ft.face, nullptr);
    const double upem = ft.face->units_per_EM;
    HDC dc = CreateCompatibleDC(nullptr);
    for (LONG height : {-11, -15, -22}) {
        HFONT f = MakeFont(u"Arial", height);
        HGDIOBJ old = SelectObject(dc, f);
        for (char16_t c : std::u16string(u"imW .")) {
            FT_Fixed units = 0;
            ASSERT_EQ(0, FT_Get_Advance(ft.face, FT_Get_Char_Index(ft.face, c), FT_LOAD_NO_SCALE, &units));
            float got = -1;
            ASSERT_TRUE(GetCharWidthFloatW(dc, c, c, &got));
            EXPECT_NEAR(double(units) * -height / upem, got, 1.0 / 64) << height << " " << char(c);
        }
        float range[3] = {0, 0, 0};
        ASSERT_TRUE(GetCharWidthFloatW(dc, u'a', u'c', range));
        for (int k = 0; k < 3; ++k) {
            float one = 0;
            ASSERT_TRUE(GetCharWidthFloatW(dc, u'a' + k, u'a' + k, &one));
            EXPECT_EQ(one, range[k]);
        }
        SelectObject(dc, old);
        DeleteObject(f);
    }
    float w = 0;
    EXPECT_FALSE(GetCharWidthFloatW(dc, u'b', u'a', &w));
    EXPECT_FALSE(GetCharWidthFloatW(dc, u'a', u'a', nullptr));
    DeleteDC(dc);
}

TEST(Text, SymbolFontsAnswerThePrivateUseCodesToo) {
    HFONT f = MakeFont(u"Wingdings", -24);
    Page a(60, 40), b(60, 40);
    SelectObject(a.dc, f);
    SelectObject(b.dc, f);
    SetBkMode(a.dc, TRANSPARENT);
    SetBkMode(b.dc, TRANSPARENT);
    ExtTextOutW(a.dc, 10, 5, 0, nullptr, u"J", 1, nullptr);
    const WCHAR pua = 0xF04A;
    ExtTextOutW(b.dc, 10, 5, 0, nullptr, &pua, 1, nullptr);
    RECT ia = a.Ink(), ib = b.Ink();
    EXPECT_GT(ia.right - ia.left, 5); // a real glyph, drawn
    EXPECT_TRUE(EqualRect(&ia, &ib));
    for (int y = ia.top; y < ia.bottom; ++y)
        for (int x = ia.left; x < ia.right; ++x) ASSERT_EQ(GetPixel(a.dc, x, y), GetPixel(b.dc, x, y));
    SelectObject(a.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(b.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

// Symbol's bullet (0xB7, also at 0xF0B7) draws as the solid dot it names: Wine's Symbol carries a
// Unicode table that puts that code on the left angle bracket, a tall thin glyph with an empty middle.
TEST(Text, TheSymbolFontsBulletIsASolidDot) {
    HFONT f = MakeFont(u"Symbol", -40);
    for (const WCHAR code : {WCHAR(0xB7), WCHAR(0xF0B7)}) {
        Page p(80, 60);
        SelectObject(p.dc, f);
        SetBkMode(p.dc, TRANSPARENT);
        ExtTextOutW(p.dc, 10, 5, 0, nullptr, &code, 1, nullptr);
        const RECT ink = p.Ink();
        const int width = ink.right - ink.left, height = ink.bottom - ink.top;
        EXPECT_GT(width, 4) << std::hex << unsigned(code);
        EXPECT_LE(height, width + width / 2) << std::hex << unsigned(code);
        EXPECT_NE(GetPixel(p.dc, (ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), RGB(255, 255, 255))
            << std::hex << unsigned(code);
        SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
    }
    DeleteObject(f);
}

TEST(Text, DrawTextLayout) {
    HFONT f = MakeFont(u"Arial", -14);
    Page p(200, 120);
    SelectObject(p.dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(p.dc, &tm);
    SIZE ext;
    GetTextExtentPoint32W(p.dc, u"Centre me", 9, &ext);
    RECT calc{10, 10, 10, 10};
    EXPECT_EQ(DrawTextW(p.dc, u"Centre me", -1, &calc, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    EXPECT_EQ(calc.right, 10 + ext.cx);
    EXPECT_EQ(calc.bottom, 10 + tm.tmHeight);
    EXPECT_EQ(p.Ink().right, 0); // measuring draws nothing

    RECT box{0, 0, 200, 120};
    SetBkMode(p.dc, TRANSPARENT);
    DrawTextW(p.dc, u"Centre me", 9, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    RECT ink = p.Ink();
    EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 60, tm.tmHeight / 2);

    // Word breaks: a narrow rectangle makes several lines, each within the width.
    RECT narrow{0, 0, ext.cx, 0};
    int h = DrawTextW(p.dc, u"one two three four five six", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h % tm.tmHeight, 0);
    EXPECT_GE(h / tm.tmHeight, 3);
    EXPECT_LE(narrow.right, ext.cx);
    RECT lines{0, 0, 200, 0};
    EXPECT_EQ(DrawTextW(p.dc, u"a\nb\r\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
    RECT amp{0, 0, 0, 0};
    DrawTextW(p.dc, u"&File", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
    SIZE file;
    GetTextExtentPoint32W(p.dc, u"File", 4, &file);
    EXPECT_EQ(amp.right, file.cx); // the prefix mark is not shown
    SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

struct Report {
    std::u16string face;
    BYTE charset;
    BYTE pitchAndFamily;
    DWORD type;
};

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
    auto* out = reinterpret_cast<std::vector<Report>*>(param);
    out->push_back(Report{std::u16string(lf->lfFaceName), lf->lfCharSet, lf->lfPitchAndFamily, type});
    return 1;
}

TEST(Fonts, EnumerationReportsEachFamilyOncePerCharset) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW want;
    std::memset(&want, 0, sizeof want);
    want.lfCharSet = DEFAULT_CHARSET;
    std::vector<Report> all;
    EXPECT_EQ(EnumFontFamiliesExW(dc, &want, Collect, reinterpret_cast<LPARAM>(&all), 0), 1);
    std::set<std::pair<std::u16string, BYTE>> seen;
    std::map<std::u16string, Report> ansi;
    for (const Report& r : all) {
        EXPECT_TRUE(seen.insert({r.face, r.charset}).second) << "twice";
        EXPECT_EQ(r.type, (DWORD)TRUETYPE_FONTTYPE);
        if (r.charset == ANSI_CHARSET || r.charset == SYMBOL_CHARSET) ansi[r.face] = r;
    }
    ASSERT_TRUE(ansi.count(u"Liberation Sans"));
    EXPECT_EQ(ansi[u"Liberation Sans"].pitchAndFamily, FF_SWISS | VARIABLE_PITCH);
    EXPECT_EQ(ansi[u"Liberation Serif"].pitchAndFamily, FF_ROMAN | VARIABLE_PITCH);
    EXPECT_EQ(ansi[u"Liberation Mono"].pitchAndFamily, FF_MODERN | FIXED_PITCH);
    EXPECT_EQ(ansi[u"Tahoma"].pitchAndFamily, FF_SWISS | VARIABLE_PITCH);
    ASSERT_TRUE(ansi.count(u"Symbol"));
    EXPECT_EQ(ansi[u"Symbol"].charset, SYMBOL_CHARSET);
    EXPECT_EQ(ansi[u"Symbol"].pitchAndFamily & 0xF0, FF_DECORATIVE);
    EXPECT_TRUE(seen.count({u"Liberation Sans", RUSSIAN_CHARSET}));
    EXPECT_TRUE(seen.count({u"Liberation Sans", HEBREW_CHARSET}));

    // One character set, one face.
    std::vector<Report> cyr;
    want.lfCharSet = RUSSIAN_CHARSET;
    EnumFontFamiliesExW(dc, &want, Collect, reinterpret_cast<LPARAM>(&cyr), 0);
    for (const Report& r : cyr) EXPECT_EQ(r.charset, RUSSIAN_CHARSET);
    EXPECT_FALSE(cyr.empty());
    std::vector<Report> one;
    want.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(want.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    EnumFontFamiliesExW(dc, &want, Collect, reinterpret_cast<LPARAM>(&one), 0);
    ASSERT_FALSE(one.empty());
    for (const Report& r : one) EXPECT_EQ(r.face, u"Tahoma");
    std::memcpy(want.lfFaceName, u"Arial", sizeof(u"Arial"));
    std::vector<Report> none;
    EnumFontFamiliesExW(dc, &want, Collect, reinterpret_cast<LPARAM>(&none), 0);
    EXPECT_TRUE(none.empty()); // enumeration names installed families only
    DeleteDC(dc);
}

TEST(Fonts, ProgramFontFilesComeAndGo) {
    TestDevice device;
    // A copy of a font under a family name nobody else has.
    std::string file = device.HostPath("/Windows/renamed.ttf");
    std::string cmd = "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; t=TTFont(sys.argv[1]); "
                      "[n.__setattr__('string', 'Tessary Probe') for n in t['name'].names if n.nameID in (1, 4, 16)]; "
                      "t.save(sys.argv[2])\" " +
                      std::string(kLiberationSans) + " '" + file + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "python3 with fontTools is not available";
    HDC dc = CreateCompatibleDC(nullptr);
    auto faceFor = [dc](const char16_t* name) {
        HFONT f = MakeFont(name, -12);
        HGDIOBJ old = SelectObject(dc, f);
        std::u16string got = FaceOf(dc);
        SelectObject(dc, old);
        DeleteObject(f);
        return got;
    };
    EXPECT_NE(faceFor(u"Tessary Probe"), u"Tessary Probe");
    EXPECT_EQ(AddFontResourceW(u"\\Windows\\renamed.ttf"), 1);
    EXPECT_EQ(faceFor(u"Tessary Probe"), u"Tessary Probe");
    EXPECT_TRUE(RemoveFontResourceW(u"\\Windows\\renamed.ttf"));
    EXPECT_NE(faceFor(u"Tessary Probe"), u"Tessary Probe");
    EXPECT_FALSE(RemoveFontResourceW(u"\\Windows\\renamed.ttf"));
    EXPECT_EQ(AddFontResourceW(u"\\Windows\\missing.ttf"), 0);
    WriteHostFile(device.HostPath("/Windows/junk.ttf"), "not a font at all");
    EXPECT_EQ(AddFontResourceW(u"\\Windows\\junk.ttf"), 0);
    DeleteDC(dc);
}

// A font file goes to fontconfig only once FreeType has read it whole: a face that does not open, takes
// no size, or is known by a name holding a control character is refused with ERROR_INVALID_DATA (the
// fuzzer's file: its Windows style name begins with a form feed, over which fontconfig copied the rest of
// the name in place); the same file with its Windows names empty, and the fonts the suite stands on, are
// added and removed again.
TEST(Fonts, AFontFileIsCheckedBeforeFontconfigReadsIt) {
    TestDevice device;
    std::string found;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/wince/tests/data/control-style-name.ttf", found));
    ASSERT_EQ(found.size(), 636u);
    // The name table (at 0x1F4): its records from byte 6, 12 bytes each, a record's length at its byte 8;
    // the Windows family and style are the third and fourth records, the Macintosh family's text ("Fuzz
    // Serif") the first in the strings at 0x1F4 + 54.
    auto patched = [&](std::initializer_list<std::pair<size_t, std::string>> bytes) {
        std::string font = found;
        for (const auto& [at, with] : bytes) font.replace(at, with.size(), with);
        return font;
    };
    const size_t windowsFamilyLength = 0x1F4 + 6 + 12 * 2 + 8, windowsStyleLength = 0x1F4 + 6 + 12 * 3 + 8;
    const size_t macFamilySpace = 0x1F4 + 54 + 4;
    const std::pair<size_t, std::string> noWindowsFamily{windowsFamilyLength, std::string(2, '\0')},
        noWindowsStyle{windowsStyleLength, std::string(2, '\0')};
    struct Case {
        const char* what;
        std::string font;
        int faces;
    } cases[] = {
        {"as the fuzzer found it", found, 0},
        {"the Windows names empty", patched({noWindowsFamily, noWindowsStyle}), 1},
        {"a control character in the Macintosh family",
         patched({noWindowsFamily, noWindowsStyle, {macFamilySpace, "\x01"}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Windows/probe.ttf"), c.font));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(AddFontResourceW(u"\\Windows\\probe.ttf"), c.faces);
        if (c.faces) {
            EXPECT_TRUE(RemoveFontResourceW(u"\\Windows\\probe.ttf"));
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
            EXPECT_FALSE(RemoveFontResourceW(u"\\Windows\\probe.ttf"));
        }
    }
    // The fonts the suite stands on pass the same check: outline faces and a face of bitmap sizes alone.
    for (const char* font : {kLiberationSans, "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                             "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/coure.fon"}) {
        SCOPED_TRACE(font);
        ASSERT_TRUE(std::filesystem::exists(font));
        const std::u16string path = WinceDevicePath(font);
        EXPECT_GE(AddFontResourceW(path.c_str()), 1);
        EXPECT_TRUE(RemoveFontResourceW(path.c_str()));
    }
}

// FreeType opens a face file within memory bounds its size sets: the fuzzer's 20-byte Type 1 file, whose
// segment header claims 2.3 GB, is refused as damaged, and refusing it takes the heap no more than a few
// MB (the reader asked the system for the whole segment before it found the file cut short). A Type 1
// font of the system, whose reader keeps the whole file, still opens within the larger bounds of its own
// file, before and after the small one.
TEST(Fonts, AFontFileOpensWithinMemoryBoundsItsSizeSets) {
    TestDevice device;
    std::string found;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/wince/fuzz/font-seeds/pfb-segment-past-end.pfb", found));
    ASSERT_EQ(found.size(), 20u);
    ASSERT_EQ(found.substr(0, 6), std::string("\x80\x01\x00\x00\x00\x8A", 6));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Windows/claims.pfb"), found));
    const char* type1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
    ASSERT_TRUE(std::filesystem::exists(type1));
    const std::u16string type1Path = WinceDevicePath(type1);
    constexpr size_t kRefusalPeak = size_t(4) << 20;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(AddFontResourceW(type1Path.c_str()), 1);
        EXPECT_TRUE(RemoveFontResourceW(type1Path.c_str()));

        SetLastError(0xdeadbeef);
        EXPECT_EQ(AddFontResourceW(u"\\Windows\\claims.pfb"), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
        EXPECT_FALSE(RemoveFontResourceW(u"\\Windows\\claims.pfb"));
        // The heap's peak counts on for the rest of a process, so it is measured in a child.
        const int code = RunInChild([] {
            TestHeapStartCountingPeak();
            const int faces = AddFontResourceW(u"\\Windows\\claims.pfb");
            if (TestHeapPeak() > kRefusalPeak) {
                std::fprintf(stderr, "heap peak %zu bytes refusing a 20-byte font\n", TestHeapPeak());
                EndChild(1);
            }
            EndChild(faces == 0 ? 0 : 2);
        });
        EXPECT_EQ(code, 0) << "1: the heap's peak passed " << kRefusalPeak
                           << " bytes, 2: added, anything else: the child crashed";
    }
}

// Faces read their files through descriptors that stay open while the face lives: every face of one file
// (each size and style of a document's text) shares one, so a page of many sizes cannot use up the
// program's descriptors.
TEST(Fonts, FacesOfOneFileShareOneDescriptor) {
    const auto descriptors = [] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink() ? 1 : 0;
        return n;
    };
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICW tm;
    HFONT first = MakeFont(u"Arial", -9);
    HGDIOBJ old = SelectObject(dc, first);
    ASSERT_TRUE(GetTextMetricsW(dc, &tm)); // fontconfig's own files opened before counting
    const int before = descriptors();
    std::vector<HFONT> fonts;
    for (LONG height = 10; height < 90; ++height)
        for (LONG weight : {FW_NORMAL, FW_BOLD}) {
            fonts.push_back(MakeFont(u"Arial", -height, weight));
            SelectObject(dc, fonts.back());
            ASSERT_TRUE(GetTextMetricsW(dc, &tm));
            ASSERT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        }
    // The regular and the bold file, opened once each.
    EXPECT_LE(descriptors(), before + 2);
    SelectObject(dc, old);
    for (HFONT f : fonts) DeleteObject(f);
    DeleteObject(first);
    DeleteDC(dc);
}

// A face file is read, never mapped: the program's memory holds only what FreeType keeps of it, and a
// file cut short while its face is in use (a card's font replaced, a copy still being written) costs
// the glyphs it no longer has instead of ending the program with a bus error.
TEST(Fonts, FaceFilesAreReadNotMappedAndACutFileCostsOnlyItsGlyphs) {
    TestDevice device;
    std::string file = device.HostPath("/Windows/cut.ttf");
    std::string cmd = "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; t=TTFont(sys.argv[1]); "
                      "[n.__setattr__('string', 'Tessary Cut') for n in t['name'].names if n.nameID in (1, 4, 16)]; "
                      "t.save(sys.argv[2])\" " +
                      std::string(kLiberationSans) + " '" + file + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "python3 with fontTools is not available";
    const int code = RunInChild([&] {
        if (AddFontResourceW(u"\\Windows\\cut.ttf") != 1) EndChild(10);
        Page page(400, 60);
        HFONT f = MakeFont(u"Tessary Cut", -24);
        HGDIOBJ old = SelectObject(page.dc, f);
        if (FaceOf(page.dc) != u"Tessary Cut") EndChild(11);
        const std::u16string first = u"AB";
        ExtTextOutW(page.dc, 2, 2, 0, nullptr, first.c_str(), (UINT)first.size(), nullptr);
        if (page.Ink().right <= 0) EndChild(12);
        std::string maps;
        ReadHostFile("/proc/self/maps", maps);
        if (maps.find("cut.ttf") != std::string::npos) EndChild(13);
        // Keep the tables FreeType holds, drop the outlines' end.
        if (truncate(file.c_str(), 4096) != 0) EndChild(14);
        const std::u16string rest = u"abcdefghijklmnopqrstuvwxyz0123456789";
        ExtTextOutW(page.dc, 2, 30, 0, nullptr, rest.c_str(), (UINT)rest.size(), nullptr);
        SIZE size{};
        GetTextExtentPoint32W(page.dc, rest.c_str(), (int)rest.size(), &size);
        SelectObject(page.dc, old);
        DeleteObject(f);
        EndChild(0);
    });
    EXPECT_EQ(code, 0) << "10: not added, 11: another face, 12: no ink, 13: the file is mapped, 14: not cut, "
                          "anything else: the drawing crashed";
}

} // namespace

// A face that lacks a character lends it from a face that has it, at its size, as the platform links fonts:
// the typographic quotes, dashes, bullet and signs of a face cut down to ASCII draw their own glyphs, where
// they were the missing-glyph box before, and measure as wide as they are drawn.
TEST(Text, CharactersAFaceLacksComeFromALinkedFace) {
    TestDevice device;
    const std::string file = device.HostPath("/Windows/ascii.ttf");
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; from fontTools import subset; "
        "t=TTFont(sys.argv[1]); s=subset.Subsetter(); s.populate(unicodes=range(0x20, 0x7F)); s.subset(t); "
        "[n.__setattr__('string', 'Tessary Ascii') for n in t['name'].names if n.nameID in (1, 4, 16)]; "
        "t.save(sys.argv[2])\" " +
        std::string(kLiberationSans) + " '" + file + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "python3 with fontTools is not available";
    ASSERT_EQ(AddFontResourceW(u"\\Windows\\ascii.ttf"), 1);
    auto picture = [](const char16_t* face, char16_t c, int* advance) {
        Page page(60, 50);
        HFONT f = MakeFont(face, -28);
        HGDIOBJ old = SelectObject(page.dc, f);
        EXPECT_EQ(FaceOf(page.dc), std::u16string(face));
        ExtTextOutW(page.dc, 10, 5, 0, nullptr, &c, 1, nullptr);
        SIZE size{};
        GetTextExtentPoint32W(page.dc, &c, 1, &size);
        *advance = size.cx;
        std::vector<COLORREF> pixels;
        for (int y = 0; y < page.h; ++y)
            for (int x = 0; x < page.w; ++x)
                pixels.push_back(GetPixel(page.dc, x, y));
        SelectObject(page.dc, old);
        DeleteObject(f);
        return pixels;
    };
    int boxAdvance = 0;
    const auto box = picture(u"Tessary Ascii", 0x0378, &boxAdvance); // unassigned: no face holds it
    for (char16_t c : {u'\u2010', u'\u2013', u'\u2019', u'\u201C', u'\u2022', u'\u2116', u'\u2122'}) {
        SCOPED_TRACE(int(c));
        int advance = 0;
        const auto drawn = picture(u"Tessary Ascii", c, &advance);
        EXPECT_NE(drawn, box) << "the missing-glyph box";
        int right = -1;
        for (size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i] != RGB(255, 255, 255))
                right = std::max(right, int(i % 60));
        EXPECT_GT(right, 10) << "ink";
        EXPECT_LE(right, 10 + advance + 2) << "the ink lies within the advance";
    }
    EXPECT_TRUE(RemoveFontResourceW(u"\\Windows\\ascii.ttf"));
}
