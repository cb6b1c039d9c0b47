// Every slide of the corpus .ppt decks drawn through the file model and the renderer at 640 x 480 (fonts at
// 72 dpi): no error, and ink where LibreOffice has ink. LibreOffice's pages were reduced once to blocks of
// 16 x 16 pixels (data/make_corpus_masks.py, data/corpus-ppt-masks.tsv); our page is reduced the same way.
// A slide's recall is the share of LibreOffice's inked blocks that have ink of ours within one block, its
// precision the share of ours near theirs. data/corpus-ppt-scores.tsv holds each slide's scores, the floor
// its recall must keep (0.05 under the score measured when the table was made), why a slide scores low, and
// why one is left out (a deck the model refuses). The table follows the model: a slide drawn and compared
// needs a row with a floor, a row that says the model refuses a deck it opens fails, so does one that names
// another refusal than the model's, and so does a row no slide meets. RENDER_CORPUS_TABLE=FILE writes the
// table measured now (a compared slide without a floor gets one 0.05 under its score).
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "slides/views/render/tests/CorpusBlocks.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"
#include "foundation/ErrorCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

using corpusblocks::Blocks;
using corpusblocks::FromHex;
using corpusblocks::Near;

constexpr int32_t kRows = 30;

struct Expected {
    bool listed = false;
    bool hasFloor = false;
    double floor = 0;
    std::string reason; // why the slide scores low, or why it is left out
    bool met = false;   // a slide of the corpus came to the row
};

constexpr const char* kRefused = "the model refuses the deck";

class RenderCorpus : public CanvasFixture {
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

TEST_F(RenderCorpus, EverySlideDrawsWithInkWhereLibreOfficeHasInk) {
    const std::string root = CorpusPath("");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    // LibreOffice's blocks by deck, slide by slide.
    std::map<std::string, std::vector<Blocks>> theirs;
    {
        std::ifstream in(Data() + "corpus-ppt-masks.tsv");
        ASSERT_TRUE(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            std::string deck, slide, count, hex;
            std::getline(f, deck, '\t'), std::getline(f, slide, '\t'), std::getline(f, count, '\t'), std::getline(f, hex);
            theirs[deck].push_back(FromHex(hex));
            ASSERT_EQ(theirs[deck].size(), size_t(std::stoul(slide)) + 1) << line;
        }
    }
    std::map<std::string, Expected> expected; // "deck slide"
    {
        std::ifstream in(Data() + "corpus-ppt-scores.tsv");
        ASSERT_TRUE(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream f(line);
            std::string deck, slide, recall, precision, floor, reason;
            std::getline(f, deck, '\t'), std::getline(f, slide, '\t'), std::getline(f, recall, '\t');
            std::getline(f, precision, '\t'), std::getline(f, floor, '\t'), std::getline(f, reason);
            Expected& row = expected[deck + " " + slide];
            row.listed = true;
            row.hasFloor = !floor.empty();
            row.floor = row.hasFloor ? std::stod(floor) : 0.0;
            row.reason = reason;
        }
    }
    std::ostringstream table;
    table << "# deck\tslide\trecall\tprecision\tfloor\twhy left out\n";
    size_t drawn = 0;
    // Every deck of the corpus: those LibreOffice cannot load are drawn too, without comparison.
    std::vector<std::string> decks;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/ole2/ppt"))
        if (entry.path().extension() == ".ppt") decks.push_back(entry.path().filename().string());
    std::sort(decks.begin(), decks.end());
    for (const std::string& deck : decks) {
        SCOPED_TRACE(deck);
        const std::vector<Blocks>& pages = theirs[deck];
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(root + "/ole2/ppt/" + deck, bytes));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/d.ppt"), bytes));
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\Docs\\d.ppt"), kQelOk);
        auto* model = new DPowerPointFile();
        model->UseFixedTempNumber(true);
        const QelError opened = model->OpenWithServices(&document, &services);
        uint16_t count = 0;
        if (opened == kQelOk) EXPECT_EQ(model->GetSlideCount(&count, 0), kQelOk);
        for (size_t index = 0; index < std::max(pages.size(), size_t(count)); ++index) {
            SCOPED_TRACE(index);
            const std::string key = deck + " " + std::to_string(index);
            Expected& want = expected[key];
            want.met = true;
            if (opened == kQelOk)
                EXPECT_EQ(want.reason.find(kRefused), std::string::npos)
                    << "the row says the model refuses the deck, but it opens: " << want.reason;
            if (opened != kQelOk || index >= count) {
                char why[96];
                const char* name = QelErrorName(opened);
                char code[16];
                std::snprintf(code, sizeof code, "0x%08x", unsigned(opened));
                std::snprintf(why, sizeof why, opened ? "%s (%s)" : "LibreOffice shows more slides", kRefused,
                              name ? name : code);
                EXPECT_FALSE(want.reason.empty()) << "slide not drawn: " << why;
                // A refused deck's row names the model's answer, so a change of answer shows.
                const std::string said = std::string(kRefused) + " (" + (name ? name : code);
                if (opened != kQelOk)
                    EXPECT_EQ(want.reason.rfind(said, 0), 0u)
                        << "the row does not name the model's refusal " << (name ? name : code) << ": "
                        << want.reason;
                table << deck << "\t" << index << "\t\t\t\t" << (want.reason.empty() ? why : want.reason) << "\n";
                continue;
            }
            uint32_t id = 0;
            ISlide* slide = nullptr;
            ASSERT_EQ(model->GetSlideId(uint32_t(index), &id, 0), kQelOk);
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
            if (const char* dump = std::getenv("RENDER_CORPUS_DUMP")) {
                // RENDER_CORPUS_DUMP=FOLDER: our pages as PPM files, to look at beside LibreOffice's.
                const std::string path = std::string(dump) + "/" + deck + "-" + std::to_string(index) + ".ppm";
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fprintf(f, "P6 640 480 255\n");
                    for (const CanvasColor& p : pixels) std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
                    std::fclose(f);
                }
            }
            const Blocks ours = corpusblocks::FromMask(InkUnlike(pixels, 640, 480, Pixel(canvas, 639, 479)), kRows);
            renderer->Release();
            canvas->Release();
            slide->Release();
            if (index >= pages.size()) {
                table << deck << "\t" << index << "\t\t\t\t"
                      << (pages.empty() ? "LibreOffice cannot load the deck: drawn without error, not compared"
                                        : "LibreOffice shows fewer slides: drawn without error, not compared")
                      << "\n";
                continue;
            }
            const double recall = Near(pages[index], ours), precision = Near(ours, pages[index]);
            char scores[64];
            std::snprintf(scores, sizeof scores, "%.2f\t%.2f", recall, precision);
            table << deck << "\t" << index << "\t" << scores << "\t";
            // A drawn slide is held to a floor of its own, never to an empty one read as 0.
            EXPECT_TRUE(want.hasFloor) << "no floor for a slide drawn and compared (recall " << scores << ")";
            EXPECT_GE(recall + 1e-9, want.floor) << "ink missing where LibreOffice has it";
            char floor[16];
            std::snprintf(floor, sizeof floor, "%.2f",
                          want.hasFloor ? want.floor : std::max(0.0, recall - 0.05));
            table << floor << "\t" << (want.reason.find(kRefused) == std::string::npos ? want.reason : "")
                  << "\n";
        }
        model->Release();
    }
    EXPECT_GT(drawn, 100u);
    for (const auto& [key, row] : expected)
        EXPECT_TRUE(!row.listed || row.met) << "a row for a slide the corpus does not have: " << key;
    if (const char* out = std::getenv("RENDER_CORPUS_TABLE")) std::ofstream(out) << table.str();
}

} // namespace

}  // namespace vistrel
