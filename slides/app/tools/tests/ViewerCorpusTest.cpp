// Every corpus deck through slides_viewer on a 240 x 320 headless screen: the first slide it shows equals,
// pixel for pixel, the renderer's own drawing of that slide through the model at the viewer's slide
// rectangle (the canvas manager's answer for the deck's shape: 240 x 180 at (0, 70) for a 4:3 deck, a
// wider deck letterboxed; fonts at the slide view's 72 dpi). A deck the models refuse is left to the
// kind table of the controller's tests; here it must be refused with an error code, and the model must refuse
// it too. Then the viewer shows the outline and pages it to its end: the texts drawn on its first screen and
// on every page, joined without whitespace, slide numbers and bullets, must equal LibreOffice's titles,
// subtitles and body texts of the deck (the peer tables of the .ppt and .pptx models' tests). Differences are
// listed with the reason in data/viewer_corpus_differences.tsv; the test fails on a difference not listed
// there and on a listed one that went away. VIEWER_CORPUS_TABLE=FILE writes what was measured.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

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
#include <tuple>
#include <vector>

namespace vistrel {

namespace {

constexpr int32_t kScreenWidth = 240, kScreenHeight = 320;
// The screen keeps five bits of red and blue: the same colour may land one step (8 or 9) apart.
constexpr int kChannelSlack = 9;
// The slide view's fonts: a point is a pixel.
constexpr int32_t kSlideFontDpi = 72;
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
        ASSERT_EQ(fonts72->Init(window, kSlideFontDpi), kQelOk);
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

    // Starts the viewer on the deck: it shows the first slide and takes its picture, then shows the outline
    // and pages it to its end.
    static int Start(const std::string& deckPath, const std::string& folder) {
        // A device of its own: viewers side by side must not share their temporary files.
        std::filesystem::create_directories(folder + "/device");
        std::ofstream(folder + "/script.txt")
            << "wait 100\nshot " << folder << "/first.png\nkey f2\nwait 100\nkey end\nwait 100\n";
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

    // The renderer's drawing of the deck's first slide at the viewer's slide size, and where the viewer
    // shows it (*place: the slide view's whole screen letterboxes a deck by its own shape); empty when the
    // model cannot give it (the failure is reported).
    std::vector<CanvasColor> Draw(const std::string& path, bool xml, QelError* openedOut = nullptr,
                                  CanvasRect* place = nullptr) {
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
            // The viewer's automatic zoom on its whole screen, for the deck's shape.
            int32_t slideWidth = 0, slideHeight = 0;
            if (slide->GetSlideSize(&slideWidth, &slideHeight) != kQelOk) slideWidth = slideHeight = 0;
            DWinCanvasManager manager;
            (void)manager.SetSlideProportions(slideWidth, slideHeight);
            const CanvasRect screen{0, 0, kScreenWidth, kScreenHeight};
            EXPECT_EQ(manager.SetClientRect(&screen), kQelOk);
            CanvasRect at{};
            EXPECT_EQ(manager.GetSlidePictureRect(screen, &at), kQelOk);
            if (place) *place = at;
            auto* canvas = new DCanvasWin32();
            const CanvasRect bounds{0, 0, at.width, at.height};
            EXPECT_EQ(canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts72, window), kQelOk);
            auto* renderer = new DPowerPointSlideRendering();
            EXPECT_EQ(renderer->Initialize(fonts72, nullptr, nullptr, model, slide), kQelOk);
            EXPECT_EQ(renderer->SetCanvas(canvas, uint16_t(at.width), uint16_t(at.height)), kQelOk);
            EXPECT_EQ(renderer->Draw(), kQelOk);
            pixels = InkReadPixels(canvas, at.width, at.height);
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

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
}

// The peer tables' escapes undone: \r \v \\ \xHH \uXXXX (surrogate pairs joined).
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'r') out += '\n';
        else if (kind == 'v') out += '\v';
        else if (kind == 'x' && i + 2 < text.size()) out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16)), i += 2;
        else if (kind == 'u' && i + 4 < text.size()) {
            uint32_t c = uint32_t(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (c >= 0xD800 && c < 0xDC00 && i + 6 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
                c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(std::stoul(text.substr(i + 3, 4), nullptr, 16)) - 0xDC00);
                i += 6;
            }
            AppendUtf8(out, c);
        } else out += kind;
    }
    return out;
}

// Whitespace (and the pptx table's paragraph and line-break marks) taken out: lines wrap where the window
// ends, so only the characters in their order are compared.
std::string Squeeze(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == '|' || c == '^') continue;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0xA8) {
            i += 2;
            continue;
        }
        out += char(c);
    }
    return out;
}

// LibreOffice's outline of each deck: per slide the title, then the subtitle and body texts in its order.
std::map<std::string, std::string> ReadPeerOutlines() {
    std::map<std::string, std::map<int, std::pair<std::string, std::string>>> slides; // title, rest
    {
        std::ifstream in(SourceDir() + "/slides/pptx/tests/data/libreoffice_texts.tsv");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
            if (f.size() < 4 || f[0] != "text") continue;
            const std::string text = f.size() > 4 ? Unescape(f[4]) : "";
            auto& slide = slides[f[1]][std::stoi(f[2])];
            if (f[3] == "title") slide.first += text;
            else if (f[3] == "subtitle" || f[3] == "outline") slide.second += text;
        }
    }
    {
        std::ifstream in(SourceDir() + "/slides/ppt/tests/data/ppt_text_peer.txt");
        std::string deck;
        int index = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("== ", 0) == 0) deck = line.substr(3);
            else if (line.rfind("slide ", 0) == 0) index = std::stoi(line.substr(6));
            else if (line.rfind("shape ", 0) == 0 && line.find('"') != std::string::npos) {
                const std::string kind = line.substr(6, line.find(' ', 6) - 6);
                const std::string text = Unescape(line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1));
                auto& slide = slides[deck][index];
                if (kind == "title") slide.first += text;
                else if (kind == "subtitle" || kind == "outline") slide.second += text;
            }
        }
    }
    std::map<std::string, std::string> outlines;
    for (const auto& [deck, bySlide] : slides)
        for (const auto& [index, texts] : bySlide) outlines[deck] += texts.first + texts.second;
    return outlines;
}

// The outline as the viewer drew it ("drawn x y text" lines of its log; "page D" before each page's texts,
// D how far the content had moved up by then) without the slide-number labels (digits left of the text
// column), the bullets and list numbers (drawn after their line's text, left of all of it) and a bullet sign
// alone on an empty paragraph's line. A block that stood across the screen's lower edge is drawn again
// whole on the next page: a text drawn again at the same place in the content counts once.
std::string DrawnOutline(const std::string& log) {
    struct Item {
        int32_t x, y;
        std::string text;
        int page;
    };
    std::vector<Item> items;
    std::set<std::tuple<int32_t, int64_t, std::string>> seen;
    std::istringstream in(log);
    int page = 0;
    int64_t moved = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("page ", 0) == 0) {
            ++page;
            moved = std::stoll(line.substr(5));
        }
        if (line.rfind("drawn ", 0) != 0) continue;
        std::istringstream f(line.substr(6));
        Item item{};
        item.page = page;
        f >> item.x >> item.y;
        f.get();
        std::getline(f, item.text);
        if (seen.insert({item.x, item.y + moved, item.text}).second) items.push_back(item);
    }
    auto oneCharacter = [](const std::string& t) {
        if (t.empty()) return false;
        const unsigned char c = static_cast<unsigned char>(t[0]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        return t.size() == length;
    };
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.x < 20 && !item.text.empty() && item.text.find_first_not_of("0123456789") == std::string::npos)
            continue;
        // A bullet or a list number is drawn after its line's text, left of all of it; a bullet sign may stand
        // alone on an empty paragraph's line. Punctuation from another font may stand a pixel or two off its
        // line's top.
        bool textBefore = false, leftmost = true, alone = true;
        for (size_t j = 0; j < items.size(); ++j) {
            if (j == i || items[j].page != item.page || std::abs(items[j].y - item.y) > 3) continue;
            alone = false;
            leftmost &= items[j].x > item.x;
            textBefore |= j < i;
        }
        if (leftmost && textBefore) continue;
        if (oneCharacter(item.text) && alone && item.text.find_first_of("0123456789") == std::string::npos &&
            static_cast<unsigned char>(item.text[0]) >= 0x80)
            continue;
        out += item.text;
    }
    return out;
}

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

TEST_F(ViewerCorpus, FirstSlideEqualsTheRenderersDrawingAndOutlineTheLibreOfficeTexts) {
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
    const std::map<std::string, std::string> peerOutlines = ReadPeerOutlines();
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
        CanvasRect place{};
        const std::vector<CanvasColor> ours = Draw(root + "/" + deck.folder + "/" + deck.name, xml, nullptr, &place);
        ASSERT_FALSE(ours.empty()) << "the renderer drew no first slide";
        ASSERT_EQ(ours.size(), size_t(place.width) * size_t(place.height));
        ASSERT_TRUE(place.x >= 0 && place.y >= 0 && place.x + place.width <= kScreenWidth &&
                    place.y + place.height <= kScreenHeight);
        if (const char* dump = std::getenv("VIEWER_CORPUS_DUMP")) {
            // VIEWER_CORPUS_DUMP=FOLDER: the renderer's pictures as PPM files, to look at beside the viewer's.
            if (FILE* f = std::fopen((std::string(dump) + "/" + deck.name + ".ppm").c_str(), "wb")) {
                std::fprintf(f, "P6 %d %d 255\n", int(place.width), int(place.height));
                for (const CanvasColor& p : ours) std::fputc(p.red, f), std::fputc(p.green, f), std::fputc(p.blue, f);
                std::fclose(f);
            }
        }
        std::set<std::pair<int, int>> differing;
        for (int32_t y = 0; y < place.height; ++y)
            for (int32_t x = 0; x < place.width; ++x) {
                const unsigned char* p = shot.At(place.x + x, place.y + y);
                const CanvasColor& c = ours[size_t(y * place.width + x)];
                if (std::abs(p[0] - c.red) > kChannelSlack || std::abs(p[1] - c.green) > kChannelSlack ||
                    std::abs(p[2] - c.blue) > kChannelSlack)
                    differing.insert({x, y});
            }
        if (TestCaretColumnOnly(differing)) differing.clear();
        ++compared;
        table << deck.name << "\t" << differing.size() << "\n";
        {
            // The outline's first screen and every page after it: the drawn lines, joined, are LibreOffice's
            // outline of the deck.
            std::ifstream logIn(deck.runFolder + "/log.txt");
            std::stringstream log;
            log << logIn.rdbuf();
            const std::string drawn = Squeeze(DrawnOutline(log.str()));
            const std::string theirs = Squeeze(peerOutlines.count(deck.name) ? peerOutlines.at(deck.name) : "");
            const bool agrees = drawn == theirs;
            size_t from = 0;
            while (from < drawn.size() && from < theirs.size() && drawn[from] == theirs[from]) ++from;
            from = from > 24 ? from - 24 : 0;
            const auto outlineEntry = listed.find(deck.name + " outline");
            table << deck.name << " outline\t" << (agrees ? "agrees" : "differs: ..." + drawn.substr(from, 60) + " | ..." + theirs.substr(from, 60)) << "\n";
            if (agrees)
                EXPECT_TRUE(outlineEntry == listed.end()) << "outline listed as differing, now agrees: " << outlineEntry->second;
            else
                EXPECT_TRUE(outlineEntry != listed.end()) << "outline drawn: ..." << drawn.substr(from, 120) << "\nLibreOffice: ..." << theirs.substr(from, 120);
        }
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

}  // namespace vistrel
