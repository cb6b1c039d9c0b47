// The layout on the real QelPlatformLib, loaded as the program loads it, drawing on the headless screen:
// pixel probes of a selection, a highlight, the caret and held-back drawing; and line breaking against the
// lines LibreOffice made of the same paragraphs (tools/make_layout_fixtures.py). Lines are measured with the
// fractions of the outlines' advances, as LibreOffice places its glyphs, so the comparisons allow only their
// own tolerances.
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Display.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/model/testing/TestWordModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace scribon {

namespace {

constexpr WORD kScreenWhite = 0xFFFF;
constexpr WORD kScreenBlack = 0x0000;

WORD ScreenRgb(int r, int g, int b) { return WORD(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// The device as the main view sets it up: the platform object over the real library, its canvas manager
// on a full-screen window at 96 dpi and zoom 150, drawing on, and the draw gate open.
class ScreenWorld : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"LAYOUTSCREEN";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"LAYOUTSCREEN", u"Layout", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        Pump();
        resources.highResolution = 0;
        ASSERT_EQ(kQelOk, platform.Initialize(nullptr, nullptr, &resources));
        platform.classFactory->SetResolution(96);
        DWinCanvasManager* canvas = platform.canvasManager;
        canvas->zoom = 150;
        const CanvasRect screen{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, canvas->Initialize(platform.classFactory, &resources, &screen, window, 240));
        ASSERT_EQ(kQelOk, canvas->InitViewMetrics(240, 320));
        canvas->immediateDrawing = 1;
        CallbackList* gate = platform.GetCallbackList();
        gate->state = 3;
        gate->enabled = 1;
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        UnregisterClassW(u"LAYOUTSCREEN", nullptr);
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    bool Load(const std::string& source) {
        if (!model.Load(source)) return false;
        return engine.Init(&model, &platform) == kQelOk;
    }
    // Draws the first line at the top of the screen and answers its height.
    int32_t DrawFirstLine(int32_t y = 0) {
        uint32_t start = 0, end = 0, next = 0;
        ParagraphProperties pap{};
        EXPECT_EQ(kQelOk, model.GetParagraphProperties(0, 0, &start, &end, &pap));
        const LineRequest request{0, 0, end, 240, 0, 0};
        int32_t height = 0;
        EXPECT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, nullptr));
        const DrawRequest draw{{0, y, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, true};
        EXPECT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, &draw));
        return height;
    }
    std::vector<WORD> Snapshot(int32_t x, int32_t y, int32_t w, int32_t h) {
        std::vector<WORD> out;
        for (int32_t row = y; row < y + h; ++row)
            for (int32_t col = x; col < x + w; ++col) out.push_back(WinceScreenPixel(col, row));
        return out;
    }

    TestDevice device;
    HWND window = nullptr;
    DWinMobResourceManager resources;
    DPlatformExtenderWin platform;
    TestWordModel model;
    DRenderEngine engine;
};

// Repaints a line when the caret asks for it, as a text block does.
class ScreenLineBlock : public ICursorHelper {
public:
    ScreenLineBlock(DRenderEngine* e, uint32_t end) : engine(e), paragraphEnd(end) {}
    QelError RedrawArea(const CanvasRect*) override {
        const LineRequest request{0, 0, paragraphEnd, 240, 0, 0};
        uint32_t next = 0;
        int32_t height = 0;
        if (QelError e = engine->LayoutLine(&request, &next, &height, nullptr)) return e;
        const CanvasRect buffer{0, 0, 240, height};
        if (QelError e = engine->canvasManager->EraseRect(kTargetOffscreen, &buffer)) return e;
        const DrawRequest draw{{0, 0, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, false};
        return engine->LayoutLine(&request, &next, &height, &draw);
    }
    QelError GetBlockRect(CanvasRect* rect) override {
        *rect = CanvasRect{0, 0, 240, 40};
        return kQelOk;
    }
    DRenderEngine* engine;
    uint32_t paragraphEnd;
};

class ScreenTimers : public ITimerManager {
public:
    QelError StartTimer(uint32_t, ITimerManagerCallback* c, uintptr_t, uint32_t* id) override {
        callback = c;
        *id = ++last;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError StopTimer(uint32_t) override { return kQelOk; }
    QelError IsTimerActive(uint32_t, uint8_t* a) override {
        *a = 0;
        return kQelOk;
    }
    ITimerManagerCallback* callback = nullptr;
    uint32_t last = 0;
};

} // namespace

// The platform object's zlib stream from the loaded library, given its source through the platform object,
// inflates it; without a stream or a source it says what is missing.
TEST_F(ScreenWorld, TheLibrarysZlibStreamInflatesTheSourceItIsGiven) {
    const uint8_t compressed[] = {0x78, 0x9C, 0x0B, 0x4E, 0x2E, 0xCA, 0x4C, 0xCA, 0xCF, 0x53, 0xC8, 0x4D,
                                  0x2D, 0x49, 0x4C, 0xCB, 0xCC, 0x49, 0x55, 0x48, 0xAA, 0x2C, 0x49, 0x2D,
                                  0xD6, 0x51, 0x08, 0x1E, 0x22, 0xE2, 0x00, 0xA5, 0x26, 0x46, 0x51};
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "Scribon metafile bytes, ";
    ASSERT_TRUE(WriteHostFile(device.HostPath("/z.bin"),
                              std::string(reinterpret_cast<const char*>(compressed), sizeof compressed)));
    VFile file;
    ASSERT_EQ(kQelOk, file.SetPath(u"\\z.bin"));
    IQelFileStream* source = nullptr;
    ASSERT_EQ(kQelOk, platform.CreateFileStream(&source));
    ASSERT_EQ(kQelOk, source->AttachFile(&file, 1));
    IQelStream* zlib = nullptr;
    ASSERT_EQ(kQelOk, platform.CreateZlibStream(&zlib));
    ASSERT_NE(nullptr, zlib);
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.SetZlibSource(zlib, nullptr));
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.SetZlibSource(nullptr, source));
    ASSERT_EQ(kQelOk, platform.SetZlibSource(zlib, source));
    source->Release(); // the zlib stream keeps its own reference
    std::string got(expected.size() + 10, '\0');
    uint32_t count = 0;
    ASSERT_EQ(kQelOk, zlib->Read(uint32_t(got.size()), got.data(), &count));
    got.resize(count);
    EXPECT_EQ(expected, got);
    zlib->Release();
}

TEST_F(ScreenWorld, ASelectedRunIsWhiteOnBlackExactlyOverItsCharacters) {
    ASSERT_TRUE(Load("para\nrun font=2 size=20 : mmmm mmmm mmmm\nselect 0 5 9\n"));
    const int32_t height = DrawFirstLine();
    const int32_t left = engine.Char(5).x, right = engine.Char(9).x;
    ASSERT_LT(left, right);
    // Glyphs are smoothed, so the band holds greys between its black and the white text; nothing else.
    int whiteInBand = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = left; x < right; ++x) {
            BYTE r = 0, g = 0, b = 0;
            WinceExpand565(WinceScreenPixel(x, y), &r, &g, &b);
            EXPECT_TRUE(std::abs(r - g) < 16 && std::abs(g - b) < 16) << "a grey at " << x << "," << y;
            whiteInBand += WinceScreenPixel(x, y) == kScreenWhite;
        }
    }
    EXPECT_GT(whiteInBand, 10) << "the selected text is white";
    // The top row lies above the glyphs: black exactly over the run, white on either side.
    for (int32_t x = left; x < right; ++x) EXPECT_EQ(kScreenBlack, WinceScreenPixel(x, 0)) << x;
    EXPECT_EQ(kScreenWhite, WinceScreenPixel(left - 1, 0));
    EXPECT_EQ(kScreenWhite, WinceScreenPixel(right, 0));
    EXPECT_EQ(kScreenBlack, WinceScreenPixel(left, height - 1)) << "the band reaches the line's bottom";
    EXPECT_EQ(kScreenWhite, WinceScreenPixel(left, height));
}

TEST_F(ScreenWorld, AHighlightCoversOnlyTheTextBand) {
    ASSERT_TRUE(Load("para before=600 after=600\nrun font=1 size=20 hl=7 : highlighted words\n"));
    const int32_t height = DrawFirstLine();
    const int32_t top = engine.spaceAbove, bottom = engine.spaceAbove + engine.maxAscent + engine.maxDescent;
    ASSERT_GT(top, 0);
    ASSERT_LT(bottom, height);
    const WORD yellow = ScreenRgb(255, 255, 0);
    const int32_t x = engine.Char(0).x + 1;
    for (int32_t y = 0; y < height; ++y) {
        const WORD p = WinceScreenPixel(x, y);
        if (y < top || y >= bottom) {
            EXPECT_EQ(kScreenWhite, p) << "row " << y << " is outside the text band";
        }
    }
    int yellowRows = 0;
    for (int32_t y = top; y < bottom; ++y) yellowRows += WinceScreenPixel(x, y) == yellow;
    EXPECT_GT(yellowRows, (bottom - top) / 2);
}

TEST_F(ScreenWorld, TheCaretStandsAtTheEnginesXAndIsGoneAfterTheErase) {
    ASSERT_TRUE(Load("para\nrun font=1 size=20 : caret here\n"));
    DrawFirstLine();
    const std::vector<WORD> before = Snapshot(0, 0, 240, 40);
    uint32_t start = 0, end = 0;
    ParagraphProperties pap{};
    ASSERT_EQ(kQelOk, model.GetParagraphProperties(0, 0, &start, &end, &pap));
    const LineRequest request{0, 0, end, 240, 0, 0};
    uint32_t position = 5; // after "caret"
    int32_t x = 0, caretHeight = 0, caretTop = 0;
    ASSERT_EQ(kQelOk, engine.LocateInLine(&request, &position, &x, false, &caretHeight, &caretTop, nullptr, nullptr));
    ScreenTimers timers;
    ScreenLineBlock block(&engine, end);
    DCursor caret;
    ASSERT_EQ(kQelOk, caret.Init(&timers, platform.canvasManager, platform.GetCallbackList()));
    const CanvasRect bar{x, caretTop, 1, caretHeight};
    ASSERT_EQ(kQelOk, caret.SetPosition(&bar, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    for (int32_t y = caretTop; y < caretTop + caretHeight; ++y) EXPECT_EQ(kScreenBlack, WinceScreenPixel(x, y)) << y;
    ASSERT_NE(nullptr, timers.callback);
    timers.callback->OnTimer(timers.last, 0); // the blink erases
    EXPECT_FALSE(caret.drawn);
    EXPECT_EQ(before, Snapshot(0, 0, 240, 40)) << "the screen is as it was before the caret";
}

TEST_F(ScreenWorld, NothingReachesTheScreenWhileImmediateDrawingIsClear) {
    ASSERT_TRUE(Load("para\nrun font=0 size=24 b : nothing to see\n"));
    const std::vector<WORD> before = Snapshot(0, 100, 240, 40);
    platform.canvasManager->immediateDrawing = 0;
    DrawFirstLine(100);
    EXPECT_EQ(before, Snapshot(0, 100, 240, 40));
    platform.canvasManager->immediateDrawing = 1;
    engine.InvalidateLine();
    DrawFirstLine(100);
    EXPECT_NE(before, Snapshot(0, 100, 240, 40));
}

namespace {

struct LoLine {
    std::string word;
    double x, baseline;
};

std::string ScreenFirstWord(const std::u16string& text, uint32_t from, uint32_t to) {
    std::string out;
    for (uint32_t k = from; k < to && k < text.size(); ++k) {
        if (text[k] == u' ' || text[k] == 13) {
            if (!out.empty()) break;
            continue;
        }
        out += char(text[k]);
    }
    return out;
}

} // namespace

TEST_F(ScreenWorld, LinesAgreeWithLibreOffice) {
    std::ifstream twm(SourceDir() + "/word/layout/tests/data/lo_layout.twm");
    std::ifstream tsv(SourceDir() + "/word/layout/tests/data/lo_layout_lines.tsv");
    ASSERT_TRUE(twm && tsv);
    std::stringstream source;
    source << twm.rdbuf();
    ASSERT_TRUE(Load(source.str())) << model.parseError;
    std::map<int, std::map<int, std::vector<LoLine>>> expected; // width -> paragraph -> lines
    std::string row;
    while (std::getline(tsv, row)) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        int width = 0, paragraph = 0, line = 0;
        LoLine l;
        fields >> width >> paragraph >> line >> l.word >> l.x >> l.baseline;
        expected[width][paragraph].push_back(l);
    }
    const TestWordStory& story = model.Story(0);
    for (auto& [width, paragraphs] : expected) {
        int equalCounts = 0, total = 0, pitches = 0, pitchMisses = 0;
        for (auto& [index, loLines] : paragraphs) {
            const TestWordParagraph& p = story.paragraphs[size_t(index)];
            struct Ours {
                std::string word;
                int32_t x;          // the first character's x, aligned
                int32_t height;
                int32_t end;        // x after the last character that is not blank, before alignment
                int32_t closing;    // x after the line's trailing blanks, before alignment
                int32_t firstWord;  // width of the line's first word
                int32_t above, below; // from the line's top to its baseline, and from the baseline to its bottom
                int32_t characters;
            };
            std::vector<Ours> ours;
            for (uint32_t start = p.start; start < p.end;) {
                const LineRequest request{0, start, p.end, width, 0, 0};
                uint32_t next = 0, position = start;
                int32_t height = 0, x = 0;
                ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, nullptr));
                Ours line{ScreenFirstWord(story.text, start, next), 0, height, engine.Char(engine.trimmedCount).x,
                          engine.Char(engine.CharCount()).x, 0, engine.spaceAbove + engine.maxAscent,
                          engine.maxDescent + engine.spaceBelow, int32_t(engine.trimmedCount)};
                uint32_t k = 0;
                while (k < engine.CharCount() && !(engine.Char(k).flags & kCharBlank)) ++k;
                line.firstWord = engine.Char(k).x - engine.Char(0).x;
                ASSERT_EQ(kQelOk, engine.LocateInLine(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
                line.x = x;
                ours.push_back(line);
                ASSERT_GT(next, start);
                start = next;
            }
            ++total;
            const int diff = int(ours.size()) - int(loLines.size());
            EXPECT_LE(std::abs(diff), 1) << "width " << width << " paragraph " << index;
            if (diff == 0) ++equalCounts;
            const size_t n = std::min(ours.size(), loLines.size());
            for (size_t k = 0; k < n; ++k) {
                if (ours[k].word != loLines[k].word) {
                    // Only a near-tie moves a word: either the line before ends within 3 pixels of the width
                    // (LibreOffice found its last word too wide), or this line's first word would have ended
                    // within 3 pixels of it (LibreOffice found it narrow enough).
                    ASSERT_GT(k, 0u) << "width " << width << " paragraph " << index;
                    const Ours& before = ours[k - 1];
                    const int32_t space = std::max(before.closing - before.end, 1);
                    const int32_t slack = 3;
                    const bool kept = std::abs(width - before.end) <= slack;
                    const bool moved = std::abs(before.end + space + ours[k].firstWord - width) <= slack;
                    EXPECT_TRUE(kept || moved) << "width " << width << " paragraph " << index << " line " << k
                                               << ": " << ours[k].word << " against " << loLines[k].word
                                               << " (line before ends at " << before.end << ")";
                    break; // the lines after a moved word follow from it
                }
                // A line's place depends on all of it: only lines that also end where LibreOffice's end compare.
                const bool sameLine = k + 1 < n ? ours[k + 1].word == loLines[k + 1].word
                                                : ours.size() == loLines.size();
                const uint8_t align = p.pap.jc;
                if (sameLine && (align == 1 || align == 2)) {
                    const double loX = loLines[k].x * 96.0 / 72.0;
                    EXPECT_NEAR(loX, ours[k].x, 3.0) << "width " << width << " paragraph " << index << " line " << k;
                }
                if (k > 0) {
                    const double loPitch = (loLines[k].baseline - loLines[k - 1].baseline) * 96.0 / 72.0;
                    ++pitches;
                    if (std::abs(loPitch - (ours[k - 1].below + ours[k].above)) > 2.0) {
                        ++pitchMisses;
                        std::printf("pitch at width %d paragraph %d line %zu: %.1f against %d\n", width, index, k, loPitch,
                                    ours[k - 1].below + ours[k].above);
                    }
                }
            }
        }
        std::printf("width %d: %d of %d paragraphs with LibreOffice's line count, %d of %d pitches within 2 pixels\n",
                    width, equalCounts, total, pitches - pitchMisses, pitches);
        EXPECT_LE(pitchMisses * 20, pitches) << "width " << width << ": the pitch differs by more than 2 pixels";
        EXPECT_GE(equalCounts * 10, total * 9) << "width " << width << ": " << equalCounts << " of " << total;
    }
}

namespace {

// The ink of a drawn line: per screen row, how many pixels are dark, and their mean column.
struct ScreenInk {
    std::vector<int> dark;     // by row
    std::vector<double> meanX; // by row; -1 where a row has no ink
    int Total() const {
        int n = 0;
        for (int d : dark)
            n += d;
        return n;
    }
};

ScreenInk InkOf(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    ScreenInk ink;
    for (int32_t y = y0; y < y0 + h; ++y) {
        int n = 0;
        double sum = 0;
        for (int32_t x = x0; x < x0 + w; ++x) {
            BYTE r = 0, g = 0, b = 0;
            WinceExpand565(WinceScreenPixel(x, y), &r, &g, &b);
            if (r + g + b < 3 * 128) {
                ++n;
                sum += x;
            }
        }
        ink.dark.push_back(n);
        ink.meanX.push_back(n ? sum / n : -1);
    }
    return ink;
}

} // namespace

// A run's weight and slant reach the screen: a bold run's stems are wider (at least 1.3 times as many dark
// pixels in most rows the letters cross) and an italic run's columns lean right as they go up, in a serif
// and a sans-serif face.
TEST_F(ScreenWorld, BoldAndItalicRunsAreDrawnBoldAndItalic) {
    const char* faces[] = {"font=0", "font=2"}; // Times New Roman, Arial
    const char* styles[] = {"", " b", " i"};
    std::string source;
    for (const char* face : faces)
        for (const char* style : styles)
            source += std::string("para\nrun ") + face + " size=48" + style + " : llll\n";
    ASSERT_TRUE(Load(source)) << model.parseError;
    // Each paragraph's line drawn 50 pixels below the one before.
    std::vector<ScreenInk> inks;
    const TestWordStory& story = model.Story(0);
    for (size_t k = 0; k < 6; ++k) {
        const TestWordParagraph& p = story.paragraphs[k];
        const LineRequest request{0, p.start, p.end, 240, 0, 0};
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, nullptr));
        ASSERT_LE(height, 50);
        const int32_t y = int32_t(k) * 50;
        // Lines are drawn on the offscreen buffer and copied to the screen: the buffer starts white each
        // time.
        const CanvasRect buffer{0, 0, 240, height};
        ASSERT_EQ(kQelOk, engine.canvasManager->EraseRect(kTargetOffscreen, &buffer));
        const DrawRequest draw{{0, y, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, true};
        ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, &draw));
        inks.push_back(InkOf(0, y, 240, height));
    }
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(faces[f]);
        const ScreenInk &regular = inks[3 * f], &bold = inks[3 * f + 1], &italic = inks[3 * f + 2];
        ASSERT_GT(regular.Total(), 0);
        int rows = 0, wider = 0;
        for (size_t y = 0; y < std::min(regular.dark.size(), bold.dark.size()); ++y) {
            if (regular.dark[y] == 0)
                continue;
            ++rows;
            if (bold.dark[y] * 10 >= regular.dark[y] * 13)
                ++wider;
        }
        EXPECT_GE(wider * 10, rows * 8)
            << "bold stems 1.3 times as wide in " << wider << " of " << rows << " rows";
        // The slant: the ink's mean column near the top lies right of the mean near the bottom.
        auto lean = [](const ScreenInk& ink) {
            int first = -1, last = -1;
            for (size_t y = 0; y < ink.dark.size(); ++y)
                if (ink.dark[y]) {
                    if (first < 0)
                        first = int(y);
                    last = int(y);
                }
            return last - first > 10 ? ink.meanX[size_t(first + 3)] - ink.meanX[size_t(last - 3)] : 0.0;
        };
        EXPECT_GT(lean(italic), lean(regular) + 2.0) << "italic columns lean right";
    }
}

// Typographic characters (several of them count as the system's CJK script, whose font may lack them) draw
// their glyphs in a line of text, never the missing-glyph box that an unassigned code draws.
TEST_F(ScreenWorld, TypographicCharactersDrawTheirGlyphs) {
    const char16_t characters[] = {0x2010, 0x2013, 0x2019, 0x201C, 0x2022, 0x2116, 0x2122, 0x25CF};
    std::string source;
    for (char16_t c : characters)
        source += "para\nrun font=0 size=24 : a" + WideToUtf8(std::u16string(1, c)) + "b\n";
    // Unassigned, and in the same script as the characters: the box of the font they are drawn in.
    source += "para\nrun font=0 size=24 : a" + WideToUtf8(u"\u2065") + "b\n";
    auto cell = [&](size_t k) {
        const TestWordParagraph& p = model.Story(0).paragraphs[k];
        const LineRequest request{0, p.start, p.end, 240, 0, 0};
        uint32_t next = 0;
        int32_t height = 0;
        EXPECT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, nullptr));
        const CanvasRect buffer{0, 0, 240, height};
        EXPECT_EQ(kQelOk, engine.canvasManager->EraseRect(kTargetOffscreen, &buffer));
        const DrawRequest draw{{0, 0, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, true};
        EXPECT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, &draw));
        const int32_t left = engine.Char(1).x, right = engine.Char(2).x;
        return Snapshot(left, 0, std::max(right - left, 1), height);
    };
    ASSERT_TRUE(Load(source)) << model.parseError;
    const std::vector<WORD> box = cell(std::size(characters));
    for (size_t k = 0; k < std::size(characters); ++k)
        EXPECT_NE(cell(k), box) << "U+" << std::hex << int(characters[k]) << " drew the missing-glyph box";
}

}  // namespace scribon
