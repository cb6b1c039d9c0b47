// Every slide of the corpus .pptx, .pptm and .ppsx decks drawn through the Open XML model and the renderer at
// 640 x 480 (fonts at 72 dpi): the drawing answers no error, and nearly every slide shows ink.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "wince/testing/TestSupport.h"
#include "word/workfiles/testing/TestModelExtender.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

class RenderPptxCorpus : public CanvasFixture {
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
        if (fonts72) fonts72->Release();
        CanvasFixture::TearDown();
    }

    DFontManagerWin32* fonts72 = nullptr;
    TestDevice device;
    TestModelExtender services;
};

TEST_F(RenderPptxCorpus, EverySlideDrawsWithoutErrorAndShowsInk) {
    const std::string root = CorpusPath("ooxml/pptx");
    if (root.empty() || !std::filesystem::exists(root)) GTEST_SKIP() << "no corpus";
    std::vector<std::string> decks;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if ((ext == ".pptx" || ext == ".pptm" || ext == ".ppsx") && entry.path().filename().string()[0] != '.')
            decks.push_back(entry.path().filename().string());
    }
    std::sort(decks.begin(), decks.end());
    size_t drawn = 0, inked = 0;
    for (const std::string& deck : decks) {
        SCOPED_TRACE(deck);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(root + "/" + deck, bytes));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/d.pptx"), bytes));
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\Docs\\d.pptx"), kQelOk);
        auto* model = new DXmlPowerPointFile();
        ASSERT_EQ(model->OpenWithServices(&document, &services), kQelOk);
        uint16_t count = 0;
        ASSERT_EQ(model->GetSlideCount(&count, 0), kQelOk);
        for (uint32_t index = 0; index < count; ++index) {
            SCOPED_TRACE(index);
            uint32_t id = 0;
            ISlide* slide = nullptr;
            ASSERT_EQ(model->GetSlideId(index, &id, 0), kQelOk);
            ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
            auto* canvas = new DCanvasWin32();
            const CanvasRect bounds{0, 0, 640, 480};
            ASSERT_EQ(canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts72, window), kQelOk);
            auto* renderer = new DPowerPointSlideRendering();
            EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
            EXPECT_EQ(renderer->SetCanvas(canvas, 640, 480), kQelOk);
            EXPECT_EQ(renderer->Draw(), kQelOk);
            ++drawn;
            const std::vector<CanvasColor> pixels = InkReadPixels(canvas, 640, 480);
            const CanvasColor corner = pixels.back();
            size_t ink = 0;
            for (const CanvasColor& p : pixels)
                ink += p.red != corner.red || p.green != corner.green || p.blue != corner.blue;
            inked += ink > 0;
            renderer->Release();
            canvas->Release();
            slide->Release();
        }
        (void)model->Close();
        model->Release();
    }
    RecordProperty("drawn", int(drawn));
    RecordProperty("inked", int(inked));
    EXPECT_GE(drawn, 100u);
    EXPECT_GE(inked * 10, drawn * 9) << inked << " of " << drawn << " slides show ink";
}

} // namespace
