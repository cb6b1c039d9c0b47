// Every corpus deck through slides_viewer on a 240 x 320 headless screen: the first slide it shows equals,
// pixel for pixel, the renderer's own drawing of that slide through the model at the viewer's slide
// rectangle (240 x 180 at (0, 70), fonts at the screen's 135 dpi). A deck the models refuse is left to the kind table of
// the controller's tests; here it must be refused with an error code and no crash. Decks whose pictures
// differ are listed with the reason in data/viewer_corpus_differences.tsv; the test fails on a difference not
// listed there and on a listed one that went away. VIEWER_CORPUS_TABLE=FILE writes what was measured.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "wince/testing/TestSupport.h"
#include "word/workfiles/testing/TestModelExtender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScreenWidth = 240, kScreenHeight = 320;
// The slide view's picture: 4:3 across the width, centred down the window.
constexpr int32_t kSlideWidth = 240, kSlideHeight = 180, kSlideTop = (kScreenHeight - kSlideHeight) / 2;
// The screen keeps five bits of red and blue: the same colour may land one step (8 or 9) apart.
constexpr int kChannelSlack = 9;
// The viewer's font manager measures at the headless screen's resolution, not at 72 dpi.
constexpr int32_t kViewerFontDpi = 135;
// Viewer processes run side by side.
constexpr size_t kParallel = 3;

struct Deck {
    std::string folder; // under the corpus root
    std::string name;
    std::string runFolder;
    int status = -1;
};

class ViewerCorpus : public CanvasFixture {
protected:
    void SetUp() override {
        CanvasFixture::SetUp();
        fonts72 = new DFontManagerWin32();
        ASSERT_EQ(fonts72->Init(window, kViewerFontDpi), kQelOk);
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

    // Starts the viewer on the deck: it shows the first slide, takes its picture and ends.
    static int Start(const std::string& deckPath, const std::string& folder) {
        // A device of its own: viewers side by side must not share their temporary files.
        std::filesystem::create_directories(folder + "/device");
        std::ofstream(folder + "/script.txt") << "wait 100\nshot " << folder << "/first.png\n";
        const std::string program = BinaryDir() + "/bin/slides_viewer";
        return StartInChild([&] {
            setenv("TESSARY_DEVICE", (folder + "/device").c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", "240x320", 1);
            setenv("TESSARY_INPUT", (folder + "/script.txt").c_str(), 1);
            setenv("TESSARY_VIEWER_LOG", (folder + "/log.txt").c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            FILE* err = freopen((folder + "/stderr.txt").c_str(), "w", stderr);
            (void)err;
            ExecInChild({program, deckPath});
        });
    }

    // The renderer's drawing of the deck's first slide at the viewer's slide size; empty when the model
    // cannot give it (the failure is reported).
    std::vector<CanvasColor> Draw(const std::string& path, bool xml, QelError* openedOut = nullptr) {
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(path, bytes));
        const std::u16string docPath = xml ? u"\\Docs\\d.pptx" : u"\\Docs\\d.ppt";
        EXPECT_TRUE(WriteHostFile(device.HostPath(xml ? "/Docs/d.pptx" : "/Docs/d.ppt"), bytes));
        VFile document;
        EXPECT_EQ(document.SetPath(docPath.c_str()), kQelOk);
        IModel* model = nullptr;
        QelError opened = kQelOk;
        if (xml) {
            auto* m = new DXmlPowerPointFile();
            opened = m->OpenWithServices(&document, &services);
            model = m;
        } else {
            auto* m = new DPowerPointFile();
            m->UseFixedTempNumber(true);
            opened = m->OpenWithServices(&document, &services);
            model = m;
        }
        std::vector<CanvasColor> pixels;
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (openedOut) *openedOut = opened;
        else EXPECT_EQ(opened, kQelOk) << "the viewer opened the deck, the model alone does not";
        if (opened == kQelOk && model->GetSlideId(0, &id, 0) == kQelOk && model->GetSlide(id, &slide) == kQelOk) {
            auto* canvas = new DCanvasWin32();
            const CanvasRect bounds{0, 0, kSlideWidth, kSlideHeight};
            EXPECT_EQ(canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts72, window), kQelOk);
            auto* renderer = new DPowerPointSlideRendering();
            EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
            EXPECT_EQ(renderer->SetCanvas(canvas, kSlideWidth, kSlideHeight), kQelOk);
            EXPECT_EQ(renderer->Draw(), kQelOk);
            pixels = InkReadPixels(canvas, kSlideWidth, kSlideHeight);
            renderer->Release();
            canvas->Release();
            slide->Release();
        }
        if (opened == kQelOk) (void)model->Close();
        model->Release();
        return pixels;
    }

    DFontManagerWin32* fonts72 = nullptr;
    TestDevice device;
    TestModelExtender services;
};

std::map<std::string, std::string> ReadDifferences() {
    std::map<std::string, std::string> listed;
    std::ifstream in(SourceDir() + "/slides/app/tools/tests/data/viewer_corpus_differences.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        listed[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return listed;
}

TEST_F(ViewerCorpus, EachFirstSlideShownEqualsTheRenderersDrawingOfIt) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt")) GTEST_SKIP() << "no corpus";
    std::vector<Deck> decks;
    for (const char* folder : {"ole2/ppt", "ooxml/pptx"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder)) {
            const std::string ext = entry.path().extension().string(), name = entry.path().filename().string();
            if (name[0] != '.' && (ext == ".ppt" || ext == ".pptx" || ext == ".pptm" || ext == ".ppsx"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) decks.push_back(Deck{folder, name, "", -1});
    }
    const std::string runs = BinaryDir() + "/slides_viewer_runs/corpus";
    for (size_t first = 0; first < decks.size(); first += kParallel) {
        std::vector<int> children;
        for (size_t i = first; i < std::min(decks.size(), first + kParallel); ++i) {
            decks[i].runFolder = runs + "/" + std::to_string(i);
            std::filesystem::remove_all(decks[i].runFolder);
            children.push_back(Start(root + "/" + decks[i].folder + "/" + decks[i].name, decks[i].runFolder));
        }
        for (size_t i = first; i < std::min(decks.size(), first + kParallel); ++i)
            decks[i].status = WaitChild(children[i - first], 120000);
    }

    const std::map<std::string, std::string> listed = ReadDifferences();
    std::ostringstream table;
    table << "# deck\tdiffering pixels (or how the viewer refused it)\n";
    size_t compared = 0;
    for (const Deck& deck : decks) {
        SCOPED_TRACE(deck.name);
        std::ifstream errIn(deck.runFolder + "/stderr.txt");
        std::stringstream err;
        err << errIn.rdbuf();
        // 2: refused with its code written out; anything else but a clean end is a fault.
        if (deck.status == 2) {
            EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
            QelError opened = kQelOk;
            (void)Draw(root + "/" + deck.folder + "/" + deck.name, deck.folder != "ole2/ppt", &opened);
            EXPECT_NE(opened, kQelOk) << "the model opens the deck the viewer refused";
            table << deck.name << "\trefused: " << err.str().substr(0, err.str().find('\n')) << "\n";
            continue;
        }
        ASSERT_EQ(deck.status, 0) << err.str();
        TestScreenshot shot;
        ASSERT_TRUE(shot.Read(deck.runFolder + "/first.png"));
        ASSERT_EQ(shot.width, kScreenWidth);
        ASSERT_EQ(shot.height, kScreenHeight);
        const bool xml = deck.folder != "ole2/ppt";
        const std::vector<CanvasColor> ours = Draw(root + "/" + deck.folder + "/" + deck.name, xml);
        ASSERT_EQ(ours.size(), size_t(kSlideWidth * kSlideHeight));
        if (const char* dump = std::getenv("VIEWER_CORPUS_DUMP")) {
            // VIEWER_CORPUS_DUMP=FOLDER: the renderer's pictures as PPM files, to look at beside the viewer's.
            if (FILE* f = std::fopen((std::string(dump) + "/" + deck.name + ".ppm").c_str(), "wb")) {
                std::fprintf(f, "P6 %d %d 255\n", int(kSlideWidth), int(kSlideHeight));
                for (const CanvasColor& p : ours) std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
                std::fclose(f);
            }
        }
        std::set<std::pair<int, int>> differing;
        for (int32_t y = 0; y < kSlideHeight; ++y)
            for (int32_t x = 0; x < kSlideWidth; ++x) {
                const unsigned char* p = shot.At(x, kSlideTop + y);
                const CanvasColor& c = ours[size_t(y * kSlideWidth + x)];
                if (std::abs(p[0] - c.red) > kChannelSlack || std::abs(p[1] - c.green) > kChannelSlack ||
                    std::abs(p[2] - c.blue) > kChannelSlack)
                    differing.insert({x, y});
            }
        if (TestCaretColumnOnly(differing)) differing.clear();
        ++compared;
        table << deck.name << "\t" << differing.size() << "\n";
        const auto entry = listed.find(deck.name);
        if (differing.empty())
            EXPECT_TRUE(entry == listed.end()) << "listed as differing, now equal: " << entry->second;
        else
            EXPECT_TRUE(entry != listed.end()) << differing.size() << " pixels differ:"
                                               << TestPixelList({differing.begin(), std::next(differing.begin(), std::min<size_t>(differing.size(), 12))});
    }
    RecordProperty("compared", int(compared));
    EXPECT_GE(compared, 60u);
    if (const char* out = std::getenv("VIEWER_CORPUS_TABLE")) std::ofstream(out) << table.str();
}

} // namespace
