// The fixture decks drawn at 640 x 480 (fonts at 72 dpi) against LibreOffice's pages of the same decks
// (made once by data/make_render_peers.py from the .pptx twins that data/make_render_fixtures.py writes):
// the pixels unlike the white background, grown by 2 pixels, overlap by intersection over union, and each
// text box has as many lines as LibreOffice's, each line's ink band overlapping its counterpart by half.
// Each deck is drawn twice: from the test model's .deck and from the .pptx twin through the Open XML model.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/streams/DPointerStream.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/render/tests/RenderTestSupport.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

namespace {

class RenderPeer : public CanvasFixture {
protected:
    void SetUp() override {
        CanvasFixture::SetUp();
        fonts72 = new DFontManagerWin32();
        ASSERT_EQ(fonts72->Init(window, 72), kQelOk);
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
    }
    void TearDown() override {
        for (DCanvasWin32* c : own)
            c->Release();
        if (fonts72)
            fonts72->Release();
        CanvasFixture::TearDown();
    }
    DCanvasWin32* Canvas() {
        auto* c = new DCanvasWin32();
        own.push_back(c);
        const CanvasRect bounds{0, 0, 640, 480};
        EXPECT_EQ(c->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts72, window), kQelOk);
        return c;
    }
    static std::string Data() { return SourceDir() + "/slides/views/render/tests/data/"; }

    DCanvasWin32* Peer(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(Data() + name + ".peer.png", bytes)) << name;
        DCanvasWin32* c = Canvas();
        auto* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
        CanvasRect target{0, 0, 640, 480};
        GraphicDrawRequest r{};
        r.stream = stream;
        r.target = &target;
        EXPECT_EQ(c->DrawGraphic(&r), kQelOk) << name;
        stream->Release();
        return c;
    }
    DCanvasWin32* Ours(const std::string& name) {
        std::string deck;
        EXPECT_TRUE(ReadHostFile(Data() + name + ".deck", deck)) << name;
        TestSlideModel* model = nullptr;
        int line = 0;
        EXPECT_EQ(TestSlideModel::ParseWithPictures(deck, Data(), &model, &line), kQelOk)
            << name << " line " << line;
        DCanvasWin32* c = Canvas();
        if (!model)
            return c;
        ISlide* slide = nullptr;
        EXPECT_EQ(model->GetSlide(256, &slide), kQelOk);
        auto* renderer = new DPowerPointSlideRendering();
        EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
        EXPECT_EQ(renderer->SetCanvas(c, 640, 480), kQelOk);
        EXPECT_EQ(renderer->Draw(), kQelOk);
        renderer->Release();
        slide->Release();
        model->Release();
        return c;
    }
    // A .pptx of the data folder opened by the Open XML model, and its first slide (one reference, or
    // null); the caller closes and releases both.
    DXmlPowerPointFile* OpenPptx(const std::string& name, ISlide** slide) {
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(Data() + name + ".pptx", bytes)) << name;
        EXPECT_TRUE(WriteHostFile(device.HostPath("/Docs/d.pptx"), bytes));
        VFile document;
        EXPECT_EQ(document.SetPath(u"\\Docs\\d.pptx"), kQelOk);
        auto* model = new DXmlPowerPointFile();
        EXPECT_EQ(model->OpenWithServices(&document, &services), kQelOk) << name;
        uint32_t id = 0;
        *slide = nullptr;
        EXPECT_EQ(model->GetSlideId(0, &id, 0), kQelOk) << name;
        EXPECT_EQ(model->GetSlide(id, slide), kQelOk) << name;
        return model;
    }
    // The .pptx twin's first slide through the Open XML model.
    DCanvasWin32* OursPptx(const std::string& name) {
        DCanvasWin32* c = Canvas();
        ISlide* slide = nullptr;
        DXmlPowerPointFile* model = OpenPptx(name, &slide);
        if (slide) {
            auto* renderer = new DPowerPointSlideRendering();
            EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
            EXPECT_EQ(renderer->SetCanvas(c, 640, 480), kQelOk);
            EXPECT_EQ(renderer->Draw(), kQelOk) << name;
            renderer->Release();
            slide->Release();
        }
        (void)model->Close();
        model->Release();
        return c;
    }
    DCanvasWin32* Ours(const std::string& name, bool pptx) { return pptx ? OursPptx(name) : Ours(name); }
    // Whether a pixel within near of (x, y) matches.
    template <typename Match>
    static bool FoundNear(DCanvasWin32* c, int32_t x, int32_t y, int32_t near, Match match) {
        for (int32_t dy = -near; dy <= near; ++dy)
            for (int32_t dx = -near; dx <= near; ++dx)
                if (match(Pixel(c, x + dx, y + dy)))
                    return true;
        return false;
    }
    // With RENDER_PEER_DUMP naming a folder, our drawing goes there as label.ppm, to look at.
    static void Dump(DCanvasWin32* c, const std::string& label) {
        const char* dump = std::getenv("RENDER_PEER_DUMP");
        if (!dump)
            return;
        const auto px = InkReadPixels(c, 640, 480);
        if (FILE* f = std::fopen((std::string(dump) + "/" + label + ".ppm").c_str(), "wb")) {
            std::fprintf(f, "P6 640 480 255\n");
            for (const CanvasColor& p : px)
                std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
            std::fclose(f);
        }
    }
    InkMask Ink(DCanvasWin32* c) {
        return InkUnlike(InkReadPixels(c, 640, 480), 640, 480, Pixel(c, 639, 479));
    }

    DFontManagerWin32* fonts72 = nullptr;
    std::vector<DCanvasWin32*> own;
    TestDevice device;
    TestModelExtender services;
};

// Rows of a region that carry ink, gathered into bands (top, bottom).
std::vector<std::pair<int32_t, int32_t>> Bands(const InkMask& m, const CanvasRect& r) {
    std::vector<std::pair<int32_t, int32_t>> bands;
    bool in = false;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        bool ink = false;
        for (int32_t x = r.x; x < r.x + r.width && !ink; ++x)
            ink = m.At(x, y);
        if (ink && !in)
            bands.push_back({y, y});
        if (ink)
            bands.back().second = y;
        in = ink;
    }
    return bands;
}

TEST_F(RenderPeer, SlidesCoverLibreOfficesInk) {
    struct Case {
        const char* name;
        double iou;     // for the .deck
        double pptxIou; // for its .pptx twin
    } cases[] = {
        {"render-fill-solid", 0.85, 0.85}, {"render-fill-gradient", 0.85, 0.85}, {"render-lines", 0.85, 0.85},
        {"render-pictures", 0.85, 0.85},   {"render-pattern", 0.85, 0.85},       {"render-group", 0.85, 0.85},
        // The .pptx twin's text is laid out with DrawingML's lines and sizes; the .deck's as a binary deck's.
        {"render-table", 0.85, 0.85},      {"render-text", 0.7, 0.85},
    };
    for (const Case& c : cases)
        for (const bool pptx : {false, true}) {
            const std::string label = std::string(c.name) + (pptx ? ".pptx" : ".deck");
            DCanvasWin32* mine = Ours(c.name, pptx);
            Dump(mine, label);
            const InkMask theirs = Ink(Peer(c.name)), ours = Ink(mine);
            ASSERT_GT(theirs.Count(), 1000u) << c.name << ": the peer page has hardly any ink";
            const double iou = InkIou(InkDilate(theirs, 2), InkDilate(ours, 2));
            EXPECT_GE(iou, pptx ? c.pptxIou : c.iou) << label;
            RecordProperty(label, std::to_string(iou));
            std::printf("%s IoU %.3f\n", label.c_str(), iou);
        }
}

// Pixel probes on the .pptx twins drawn through the Open XML model, exact after the canvas's 5-6-5 storage:
// the colours the decks give at shape centres, gradient ends, a picture's centre, a cell's fill and border,
// and line ends within a pixel.
TEST_F(RenderPeer, PptxTwinsProbes) {
    auto stored = [this](const CanvasColor& c) {
        DCanvasWin32* one = Canvas();
        EXPECT_EQ(one->SetForeColor(&c), kQelOk);
        const CanvasRect r{0, 0, 1, 1};
        EXPECT_EQ(one->FillRect(&r, 0), kQelOk);
        return Pixel(one, 0, 0);
    };
    struct Probe {
        const char* deck;
        const char* what;
        int32_t x, y;     // pixels: master units / 9
        CanvasColor want; // before storage
        int32_t near;     // 0: at the point; 1: somewhere within a pixel of it
    } probes[] = {
        {"render-fill-solid", "red rectangle", 133, 111, Rgb(0xFF, 0x00, 0x00), 0},
        {"render-fill-solid", "green rectangle with an outline", 355, 111, Rgb(0x00, 0xA0, 0x40), 0},
        {"render-fill-solid", "blue rectangle", 133, 355, Rgb(0x20, 0x40, 0xC0), 0},
        {"render-fill-solid", "background", 620, 20, Rgb(0xFF, 0xFF, 0xFF), 0},
        {"render-fill-solid", "outline of the unfilled rectangle", 266, 355, Rgb(0x80, 0x00, 0x80), 1},
        {"render-fill-gradient", "left end of the horizontal gradient", 45, 122, Rgb(0xFF, 0x00, 0x00), 1},
        {"render-fill-gradient", "right end of the horizontal gradient", 266, 122, Rgb(0x00, 0x00, 0xFF), 1},
        {"render-fill-gradient", "top end of the vertical gradient", 88, 268, Rgb(0x00, 0xFF, 0xFF), 1},

        {"render-pictures", "inside an orange square of the checks", 144, 122, Rgb(230, 160, 20), 0},
        {"render-pattern", "the pattern's two colours, half and half", 311, 222, Rgb(0x80, 0x80, 0xC0), 0},
        {"render-table", "cell fill", 177, 133, Rgb(0xDD, 0xE6, 0xF0), 0},
        {"render-table", "cell border", 89, 133, Rgb(0x00, 0x00, 0x00), 1},
        {"render-group", "first child", 120, 110, Rgb(0xC0, 0x40, 0x00), 0},
        {"render-lines", "start of the horizontal line", 45, 89, Rgb(0x00, 0x00, 0x00), 1},
        {"render-lines", "end of the horizontal line", 577, 89, Rgb(0x00, 0x00, 0x00), 1},
        {"render-lines", "past the end of the horizontal line", 586, 89, Rgb(0xFF, 0xFF, 0xFF), 0},
    };
    std::string drawn;
    DCanvasWin32* c = nullptr;
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.deck) + ": " + p.what);
        if (drawn != p.deck)
            c = OursPptx(p.deck), drawn = p.deck;
        const CanvasColor want = stored(p.want);
        const bool found = FoundNear(c, p.x, p.y, p.near, [&](const CanvasColor& px) { return Same(px, want); });
        const CanvasColor got = Pixel(c, p.x, p.y);
        EXPECT_TRUE(found) << "at " << p.x << "," << p.y << ": " << int(got.red) << " " << int(got.green)
                           << " " << int(got.blue);
    }
}

// The decks whose colours come through the theme (made by data/make_colour_fixtures.py), probed against
// LibreOffice's page of each at the same points: a scheme colour with its modifiers in a table cell, a
// border, a shape's fill and line, the lower row of a vertically merged cell, a cell and a master picture
// drawn see-through. Colours match within a few steps of the 5-6-5 storage.
TEST_F(RenderPeer, ThemeColoursMatchLibreOffice) {
    struct Probe {
        const char* deck;
        const char* what;
        int32_t x, y;
        int32_t near; // 0: at the point; n: somewhere within n pixels of it
    } probes[] = {
        {"colour-table", "accent1", 133, 89, 0},
        {"colour-table", "accent1 at lumMod 60 % lumOff 40 %", 311, 89, 0},
        {"colour-table", "accent1 at alpha 50 % over the slide", 489, 178, 0},
        {"colour-table", "bg2 through the colour map", 311, 267, 0},
        {"colour-table", "tx2 through the colour map", 489, 267, 0},
        {"colour-table", "merged cell, its first row", 133, 178, 0},
        {"colour-table", "merged cell, its second row", 133, 267, 0},
        {"colour-table", "accent2 border at lumMod 75 %", 311, 133, 1},
        {"colour-table", "shape filled with accent5 at lumMod 50 %", 133, 400, 0},
        {"colour-table", "shape's accent6 line", 45, 400, 1},
        {"colour-alpha", "master picture at 46 % opacity", 222, 178, 0},
    };
    auto close = [](const CanvasColor& a, const CanvasColor& b) {
        return std::abs(int(a.red) - int(b.red)) <= 12 && std::abs(int(a.green) - int(b.green)) <= 12 &&
               std::abs(int(a.blue) - int(b.blue)) <= 12;
    };
    std::string drawn;
    DCanvasWin32 *ours = nullptr, *theirs = nullptr;
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.deck) + ": " + p.what);
        if (drawn != p.deck)
            ours = OursPptx(p.deck), theirs = Peer(p.deck), drawn = p.deck;
        const CanvasColor want = Pixel(theirs, p.x, p.y);
        const bool found =
            FoundNear(ours, p.x, p.y, p.near, [&](const CanvasColor& px) { return close(px, want); });
        const CanvasColor got = Pixel(ours, p.x, p.y);
        EXPECT_TRUE(found) << "at " << p.x << "," << p.y << ": " << int(got.red) << " " << int(got.green)
                           << " " << int(got.blue) << ", LibreOffice " << int(want.red) << " "
                           << int(want.green) << " " << int(want.blue);
    }
    // Tint and shade follow the program's own rule, on the luminance of the colour's hue, luminance and
    // saturation (tint 40 % gives luminance 184 whatever the colour's): LibreOffice mixes in linear RGB
    // instead, so its cells come out lighter (140 56 57 and 214 211 222). The theme's accent still
    // decides the hue.
    const struct {
        const char* what;
        int32_t x, y;
        CanvasColor want;
    } ownRule[] = {
        {"accent2 at shade 50 %", 489, 89, Rgb(99, 36, 33)},
        {"accent4 at tint 40 %", 311, 178, Rgb(198, 182, 214)},
    };
    ours = OursPptx("colour-table");
    for (const auto& p : ownRule) {
        const CanvasColor got = Pixel(ours, p.x, p.y);
        EXPECT_TRUE(close(got, p.want))
            << p.what << ": " << int(got.red) << " " << int(got.green) << " " << int(got.blue);
    }
}

// The chart deck: its chart area, which the file leaves unfilled, shows the rectangle beneath as
// LibreOffice's page does; the title, the legend's names and the category names ink about as much of
// their regions as LibreOffice's do (a missing title, or "1" where the file names "Category 1", inks far
// less).
TEST_F(RenderPeer, ChartMatchesLibreOffice) {
    DCanvasWin32* mine = OursPptx("colour-chart");
    Dump(mine, "colour-chart.pptx");
    DCanvasWin32* peer = Peer("colour-chart");
    for (const CanvasPoint& p : {CanvasPoint{52, 52}, CanvasPoint{570, 395}}) {
        const CanvasColor a = Pixel(peer, p.x, p.y), b = Pixel(mine, p.x, p.y);
        EXPECT_TRUE(Same(a, b)) << "chart area at " << p.x << "," << p.y << ": " << int(b.red) << " "
                                << int(b.green) << " " << int(b.blue) << ", LibreOffice " << int(a.red) << " "
                                << int(a.green) << " " << int(a.blue);
    }
    const InkMask ours = InkDark(mine, 640, 480);
    const InkMask theirs = InkDark(peer, 640, 480);
    struct Region {
        const char* what;
        CanvasRect r;
    } regions[] = {
        {"title", {150, 52, 330, 36}},
        {"legend", {505, 200, 73, 45}},
        {"category names", {80, 383, 440, 17}},
    };
    auto count = [](const InkMask& m, const CanvasRect& r) {
        size_t n = 0;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                n += m.At(x, y);
        return n;
    };
    for (const Region& g : regions) {
        const size_t a = count(theirs, g.r), b = count(ours, g.r);
        ASSERT_GT(a, 40u) << g.what << ": LibreOffice's page has no ink there";
        EXPECT_GE(double(b), 0.4 * double(a)) << g.what << ": ours " << b << ", LibreOffice's " << a;
        EXPECT_LE(double(b), 2.5 * double(a)) << g.what << ": ours " << b << ", LibreOffice's " << a;
    }
}

// A table whose cells turn their text (made by data/make_table_text_fixtures.py): one reading upwards from
// the cell's bottom left, one downwards from its top left, one across. Within each cell (its border left
// out) the dark ink stands where LibreOffice's does: its extent each way within 3 pixels, and the two inks,
// each grown by 2 pixels, overlapping by more than 70 %. Text drawn across in a turned cell, turned the
// wrong way or started at the wrong end fails all of these.
TEST_F(RenderPeer, TurnedCellTextStandsAsLibreOfficesDoes) {
    DCanvasWin32* mine = OursPptx("table-vertical");
    Dump(mine, "table-vertical.pptx");
    const InkMask ours = InkDark(mine, 640, 480), theirs = InkDark(Peer("table-vertical"), 640, 480);
    struct Cell {
        const char* what;
        CanvasRect r; // inside the cell's border: cells of 1200 x 2400 master units from (400, 400)
    } cells[] = {
        {"upwards (vert270)", {48, 48, 126, 259}},
        {"downwards (vert)", {181, 48, 126, 259}},
        {"across", {315, 48, 126, 259}},
    };
    struct Extent {
        int32_t left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    };
    auto extent = [](const InkMask& m, const CanvasRect& r) {
        Extent e;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                if (m.At(x, y))
                    e.left = std::min(e.left, x), e.top = std::min(e.top, y), e.right = std::max(e.right, x),
                    e.bottom = std::max(e.bottom, y);
        return e;
    };
    auto within = [](const InkMask& m, const CanvasRect& r) {
        InkMask out{m.width, m.height, std::vector<uint8_t>(m.ink.size())};
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                out.ink[size_t(y) * size_t(m.width) + size_t(x)] = m.At(x, y);
        return out;
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.what);
        const Extent a = extent(theirs, c.r), b = extent(ours, c.r);
        ASSERT_GT(a.right, a.left) << "LibreOffice's cell has no ink";
        ASSERT_GT(b.right, b.left) << "our cell has no ink";
        const auto say = [](const Extent& e) {
            return std::to_string(e.left) + "," + std::to_string(e.top) + " to " + std::to_string(e.right) +
                   "," + std::to_string(e.bottom);
        };
        EXPECT_NEAR(b.left, a.left, 3) << "ours " << say(b) << ", LibreOffice's " << say(a);
        EXPECT_NEAR(b.right, a.right, 3) << "ours " << say(b) << ", LibreOffice's " << say(a);
        EXPECT_NEAR(b.top, a.top, 3) << "ours " << say(b) << ", LibreOffice's " << say(a);
        EXPECT_NEAR(b.bottom, a.bottom, 3) << "ours " << say(b) << ", LibreOffice's " << say(a);
        const double iou = InkIou(InkDilate(within(theirs, c.r), 2), InkDilate(within(ours, c.r), 2));
        EXPECT_GT(iou, 0.7);
        std::printf("%s IoU %.3f\n", c.what, iou);
    }
}

// Runs whose face is the theme's (+mn-lt, +mj-lt) take the theme's minor and major latin faces, Calibri and
// Cambria, and are drawn in the host's stand-ins for them as LibreOffice draws them: each line's ink is as
// wide as LibreOffice's within 6 % (the serif default, or the minor face for +mj-lt, misses by more).
TEST_F(RenderPeer, ThemeFontsAreTheThemesFacesAsLibreOfficeDrawsThem) {
    ISlide* slide = nullptr;
    DXmlPowerPointFile* model = OpenPptx("look-theme-fonts", &slide);
    ASSERT_NE(slide, nullptr);
    const char* const faces[] = {"Calibri", "Cambria"};
    for (uint32_t text = 0; text < 2; ++text) {
        uint32_t length = 0;
        CharacterProperties run{};
        ASSERT_EQ(slide->GetCharacterProperties(text, -1, 0, &length, &run), kQelOk);
        ASSERT_TRUE(run.flags & kCharFont) << text;
        uint16_t name[34] = {};
        ASSERT_EQ(model->GetFont(uint32_t(run.font), nullptr, nullptr, nullptr, name, sizeof name - 2), kQelOk);
        std::string face;
        for (const uint16_t* p = name; *p; ++p)
            face += char(*p);
        EXPECT_EQ(face, faces[text]) << "text object " << text;
    }
    slide->Release();
    (void)model->Close();
    model->Release();

    const InkMask theirs = Ink(Peer("look-theme-fonts")), ours = Ink(OursPptx("look-theme-fonts"));
    // The two boxes, a line each: 0.5 in from the left, 0.5 in and 3 in from the top (64 pixels an inch).
    for (const CanvasRect& box : {CanvasRect{0, 32, 640, 128}, CanvasRect{0, 192, 640, 128}}) {
        auto extent = [&box](const InkMask& m) {
            int32_t left = box.x + box.width, right = -1;
            for (int32_t y = box.y; y < box.y + box.height; ++y)
                for (int32_t x = box.x; x < box.x + box.width; ++x)
                    if (m.At(x, y))
                        left = std::min(left, x), right = std::max(right, x);
            return right - left + 1;
        };
        const int32_t a = extent(theirs), b = extent(ours);
        ASSERT_GT(a, 100) << "box at " << box.y;
        EXPECT_NEAR(b, a, a * 0.06) << "box at " << box.y << ": ours " << b << " pixels wide, LibreOffice's " << a;
    }
}

TEST_F(RenderPeer, TextBoxesHaveLibreOfficesLines) {
    for (const bool pptx : {false, true}) {
        SCOPED_TRACE(pptx ? "from the .pptx" : "from the .deck");
        const InkMask theirs = Ink(Peer("render-text")), ours = Ink(Ours("render-text", pptx));
        // The text boxes of the deck in pixels (master units / 9).
        const CanvasRect boxes[] = {{44, 44, 267, 133},
                                    {333, 44, 267, 133},
                                    {44, 222, 267, 156},
                                    {333, 222, 267, 156},
                                    {44, 400, 556, 66}};
        for (const CanvasRect& box : boxes) {
            const auto a = Bands(theirs, box), b = Bands(ours, box);
            ASSERT_EQ(a.size(), b.size()) << "box at " << box.x << "," << box.y;
            for (size_t i = 0; i < a.size(); ++i) {
                const int32_t overlap =
                    std::min(a[i].second, b[i].second) - std::max(a[i].first, b[i].first) + 1;
                const int32_t height = a[i].second - a[i].first + 1;
                EXPECT_GE(overlap * 2, height)
                    << "box at " << box.x << "," << box.y << " line " << i << ": theirs " << a[i].first << "-"
                    << a[i].second << ", ours " << b[i].first << "-" << b[i].second;
            }
        }
    }
}

} // namespace

}  // namespace vistrel
