// The fixture decks drawn at 640 x 480 (fonts at 72 dpi) against LibreOffice's pages of the same decks
// (made once by data/make_render_peers.py from the .pptx twins that data/make_render_fixtures.py writes):
// the pixels unlike the white background, grown by 2 pixels, overlap by intersection over union, and each
// text box has as many lines as LibreOffice's, each line's ink band overlapping its counterpart by half.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/streams/DPointerStream.h"
#include "slides/views/render/tests/RenderTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class RenderPeer : public CanvasFixture {
protected:
    void SetUp() override {
        CanvasFixture::SetUp();
        fonts72 = new DFontManagerWin32();
        ASSERT_EQ(fonts72->Init(window, 72), kQelOk);
    }
    void TearDown() override {
        for (DCanvasWin32* c : own) c->Release();
        if (fonts72) fonts72->Release();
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
        EXPECT_EQ(TestSlideModel::ParseWithPictures(deck, Data(), &model, &line), kQelOk) << name << " line " << line;
        DCanvasWin32* c = Canvas();
        if (!model) return c;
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
    InkMask Ink(DCanvasWin32* c) {
        return InkUnlike(InkReadPixels(c, 640, 480), 640, 480, Pixel(c, 639, 479));
    }

    DFontManagerWin32* fonts72 = nullptr;
    std::vector<DCanvasWin32*> own;
};

// Rows of a region that carry ink, gathered into bands (top, bottom).
std::vector<std::pair<int32_t, int32_t>> Bands(const InkMask& m, const CanvasRect& r) {
    std::vector<std::pair<int32_t, int32_t>> bands;
    bool in = false;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        bool ink = false;
        for (int32_t x = r.x; x < r.x + r.width && !ink; ++x) ink = m.At(x, y);
        if (ink && !in) bands.push_back({y, y});
        if (ink) bands.back().second = y;
        in = ink;
    }
    return bands;
}

TEST_F(RenderPeer, SlidesCoverLibreOfficesInk) {
    struct Case {
        const char* name;
        double iou;
    } cases[] = {
        {"render-fill-solid", 0.85}, {"render-fill-gradient", 0.85}, {"render-lines", 0.85},
        {"render-pictures", 0.85},   {"render-pattern", 0.85},       {"render-group", 0.85},
        {"render-table", 0.85},      {"render-text", 0.7},
    };
    for (const Case& c : cases) {
        DCanvasWin32* mine = Ours(c.name);
        if (const char* dump = std::getenv("RENDER_PEER_DUMP")) {
            const auto px = InkReadPixels(mine, 640, 480);
            FILE* f = std::fopen((std::string(dump) + "/" + c.name + ".ppm").c_str(), "wb");
            std::fprintf(f, "P6 640 480 255\n");
            for (const CanvasColor& p : px) std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
            std::fclose(f);
        }
        const InkMask theirs = Ink(Peer(c.name)), ours = Ink(mine);
        ASSERT_GT(theirs.Count(), 1000u) << c.name << ": the peer page has hardly any ink";
        const double iou = InkIou(InkDilate(theirs, 2), InkDilate(ours, 2));
        EXPECT_GE(iou, c.iou) << c.name;
        RecordProperty(c.name, std::to_string(iou));
        std::printf("%s IoU %.3f\n", c.name, iou);
    }
}

TEST_F(RenderPeer, TextBoxesHaveLibreOfficesLines) {
    const InkMask theirs = Ink(Peer("render-text")), ours = Ink(Ours("render-text"));
    // The text boxes of the deck in pixels (master units / 9).
    const CanvasRect boxes[] = {{44, 44, 267, 133}, {333, 44, 267, 133}, {44, 222, 267, 156},
                                {333, 222, 267, 156}, {44, 400, 556, 66}};
    for (const CanvasRect& box : boxes) {
        const auto a = Bands(theirs, box), b = Bands(ours, box);
        ASSERT_EQ(a.size(), b.size()) << "box at " << box.x << "," << box.y;
        for (size_t i = 0; i < a.size(); ++i) {
            const int32_t overlap = std::min(a[i].second, b[i].second) - std::max(a[i].first, b[i].first) + 1;
            const int32_t height = a[i].second - a[i].first + 1;
            EXPECT_GE(overlap * 2, height) << "box at " << box.x << "," << box.y << " line " << i << ": theirs "
                                           << a[i].first << "-" << a[i].second << ", ours " << b[i].first << "-"
                                           << b[i].second;
        }
    }
}

} // namespace
