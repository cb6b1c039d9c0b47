// Every slide of the corpus .pptx, .pptm and .ppsx decks drawn through the Open XML model and the renderer at
// 640 x 480 (fonts at 72 dpi): the drawing answers no error, and nearly every slide shows ink. Nine decks are
// also scored against LibreOffice's pages as the .ppt decks are (RenderCorpusTest.cpp): the pages were
// reduced once to blocks (data/make_corpus_pptx_masks.py, data/corpus-pptx-masks.tsv) at the deck's aspect,
// 640 wide; our page is drawn at that size and reduced the same way. data/corpus-pptx-scores.tsv holds each
// slide's recall and precision, the floor its recall must keep (0.05 under the score measured when the table
// was made), and why a slide scores low: a scored slide needs its row with a floor, and a row no slide meets
// fails; RENDER_CORPUS_TABLE=FILE writes the table measured now.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "foundation/text/VString.h"
#include "slides/views/render/tests/CorpusBlocks.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/model/PresTextProperties.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <new>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace render_pptx_corpus_test {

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

    static std::string Data() { return SourceDir() + "/slides/views/render/tests/data/"; }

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

struct Page {
    int32_t width = 0, height = 0;
    corpusblocks::Blocks blocks;
};

struct Expected {
    bool hasFloor = false;
    double floor = 0;
    std::string reason;
    bool met = false; // a scored slide came to the row
};

TEST_F(RenderPptxCorpus, ScoredSlidesHaveInkWhereLibreOfficeHasInk) {
    const std::string root = CorpusPath("ooxml/pptx");
    if (root.empty() || !std::filesystem::exists(root)) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::vector<Page>> theirs; // by deck, slide by slide
    std::vector<std::string> decks;                  // in the masks' order
    {
        std::ifstream in(Data() + "corpus-pptx-masks.tsv");
        ASSERT_TRUE(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            std::string deck, slide, width, height, count, hex;
            std::getline(f, deck, '\t'), std::getline(f, slide, '\t'), std::getline(f, width, '\t');
            std::getline(f, height, '\t'), std::getline(f, count, '\t'), std::getline(f, hex);
            if (!theirs.count(deck)) decks.push_back(deck);
            Page page{std::stoi(width), std::stoi(height), corpusblocks::FromHex(hex)};
            ASSERT_EQ(page.blocks.size(), size_t(corpusblocks::kColumns * (page.height / corpusblocks::kBlock))) << line;
            theirs[deck].push_back(std::move(page));
            ASSERT_EQ(theirs[deck].size(), size_t(std::stoul(slide)) + 1) << line;
        }
    }
    ASSERT_EQ(decks.size(), 9u);
    std::map<std::string, Expected> expected; // "deck slide"
    {
        std::ifstream in(Data() + "corpus-pptx-scores.tsv");
        ASSERT_TRUE(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            std::string deck, slide, recall, precision, floor, reason;
            std::getline(f, deck, '\t'), std::getline(f, slide, '\t'), std::getline(f, recall, '\t');
            std::getline(f, precision, '\t'), std::getline(f, floor, '\t'), std::getline(f, reason);
            Expected& row = expected[deck + " " + slide];
            row.hasFloor = !floor.empty();
            row.floor = row.hasFloor ? std::stod(floor) : 0.0;
            row.reason = reason;
        }
    }
    std::ostringstream table;
    table << "# deck\tslide\trecall\tprecision\tfloor\twhy low or left out\n";
    for (const std::string& deck : decks) {
        SCOPED_TRACE(deck);
        const std::vector<Page>& pages = theirs[deck];
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(root + "/" + deck, bytes));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/d.pptx"), bytes));
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\Docs\\d.pptx"), kQelOk);
        auto* model = new DXmlPowerPointFile();
        ASSERT_EQ(model->OpenWithServices(&document, &services), kQelOk);
        uint16_t count = 0;
        ASSERT_EQ(model->GetSlideCount(&count, 0), kQelOk);
        EXPECT_EQ(size_t(count), pages.size()) << "LibreOffice shows another number of slides";
        for (size_t index = 0; index < std::min(pages.size(), size_t(count)); ++index) {
            SCOPED_TRACE(index);
            const Page& page = pages[index];
            const std::string key = deck + " " + std::to_string(index);
            Expected& want = expected[key];
            want.met = true;
            // A scored slide is held to a floor of its own, never to a missing one read as 0.
            EXPECT_TRUE(want.hasFloor) << "no floor in corpus-pptx-scores.tsv";
            uint32_t id = 0;
            ISlide* slide = nullptr;
            ASSERT_EQ(model->GetSlideId(uint32_t(index), &id, 0), kQelOk);
            ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
            auto* canvas = new DCanvasWin32();
            const CanvasRect bounds{0, 0, page.width, page.height};
            ASSERT_EQ(canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts72, window), kQelOk);
            auto* renderer = new DPowerPointSlideRendering();
            EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
            EXPECT_EQ(renderer->SetCanvas(canvas, uint16_t(page.width), uint16_t(page.height)), kQelOk);
            EXPECT_EQ(renderer->Draw(), kQelOk);
            const std::vector<CanvasColor> pixels = InkReadPixels(canvas, page.width, page.height);
            if (const char* dump = std::getenv("RENDER_CORPUS_DUMP")) {
                // RENDER_CORPUS_DUMP=FOLDER: our pages as PPM files, to look at beside LibreOffice's.
                const std::string path = std::string(dump) + "/" + deck + "-" + std::to_string(index) + ".ppm";
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fprintf(f, "P6 %d %d 255\n", int(page.width), int(page.height));
                    for (const CanvasColor& p : pixels) std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
                    std::fclose(f);
                }
            }
            const corpusblocks::Blocks ours = corpusblocks::FromMask(
                InkUnlike(pixels, page.width, page.height, Pixel(canvas, page.width - 1, page.height - 1)),
                page.height / corpusblocks::kBlock);
            renderer->Release();
            canvas->Release();
            slide->Release();
            const double recall = corpusblocks::Near(page.blocks, ours), precision = corpusblocks::Near(ours, page.blocks);
            EXPECT_GE(recall + 1e-9, want.floor) << "ink missing where LibreOffice has it";
            char scores[64];
            std::snprintf(scores, sizeof scores, "%.2f\t%.2f\t%.2f", recall, precision, want.floor);
            table << deck << "\t" << index << "\t" << scores << "\t" << want.reason << "\n";
        }
        (void)model->Close();
        model->Release();
    }
    for (const auto& [key, row] : expected)
        EXPECT_TRUE(row.met) << "a row for a slide not scored: " << key;
    if (const char* out = std::getenv("RENDER_CORPUS_TABLE")) std::ofstream(out) << table.str();
}

// rain.pptx's title is in its theme's major face, "Calibri Light", a name no font of the host carries: the
// title's font is the host's stand-in for Calibri, a sans face, as the rest of the deck's Calibri text, not
// the serif default.
TEST_F(RenderPptxCorpus, RainTitleTakesTheStandInOfItsThemesLightFace) {
    const std::string deck = CorpusPath("ooxml/pptx/rain.pptx");
    if (deck.empty() || !std::filesystem::exists(deck))
        GTEST_SKIP() << "no corpus";
    const uint32_t carlito = fonts72->FindExact(u"Carlito", kScriptLatin);
    if (carlito == kNoFont)
        GTEST_SKIP() << "the host has no Carlito";
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(deck, bytes));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/d.pptx"), bytes));
    VFile document;
    ASSERT_EQ(document.SetPath(u"\\Docs\\d.pptx"), kQelOk);
    auto* model = new DXmlPowerPointFile();
    ASSERT_EQ(model->OpenWithServices(&document, &services), kQelOk);
    uint32_t id = 0;
    ISlide* slide = nullptr;
    ASSERT_EQ(model->GetSlideId(0, &id, 0), kQelOk);
    ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
    uint32_t length = 0;
    CharacterProperties run{};
    EXPECT_EQ(slide->GetCharacterProperties(0, -1, 0, &length, &run), kQelOk);
    EXPECT_TRUE(run.flags & kCharFont);
    uint16_t name[34] = {};
    EXPECT_EQ(model->GetFont(uint32_t(uint16_t(run.font)), nullptr, nullptr, nullptr, name, sizeof name - 2),
              kQelOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Calibri Light");

    auto* renderer = new DPowerPointSlideRendering();
    EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
    IQelFont* font = nullptr;
    EXPECT_EQ(renderer->GetDocumentFont(uint32_t(uint16_t(run.font)), &font), kQelOk);
    ASSERT_NE(font, nullptr);
    VString* face = nullptr;
    EXPECT_EQ(font->GetFaceName(&face), kQelOk);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(std::u16string(face->GetWideText()), u"Carlito");
    delete face;
    font->Release();
    renderer->Release();
    slide->Release();
    (void)model->Close();
    model->Release();
}

} // namespace

}  // namespace render_pptx_corpus_test

}  // namespace vistrel
