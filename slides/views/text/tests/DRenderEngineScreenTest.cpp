// The render engine on the real platform library's canvases and fonts (10-point sans serif on the 240 by
// 320 headless screen): every position of a three-slide outline maps to an x and a tap there maps back,
// the header line is taller than a plain line by the slide icon's frame, and titles are bold.
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/testing/TestSlideModel.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"

#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vistrel {

namespace {

// Slide 256 has a title and two body levels, 257 has an empty paragraph between two points, and
// 258 has two half bodies but no title, so the outline lists an empty title item before them. The
// notes text is not part of the outline.
const char* const kThreeSlides = R"(
slide 256
text 0
para 0 Quarterly review
text 1
para 0 Revenue grew in every region
para 1 Costs held flat, margins widened
notes Mention the new office
slide 257
text 0
para 0 Plans
text 1
para 0 Hire two engineers
para 0
para 0 Ship the mobile viewer before the summer
slide 258
text 7
para 0 Left column
text 7
para 0 Right column with a longer text that wraps
)";

class EngineScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PRESENGINESCREEN";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"PRESENGINESCREEN", u"Engine", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, canvas.Initialize(&resources, &client, window));
        ASSERT_EQ(kQelOk, canvas.SetTextAreaSize(240, 320));
        extender = new DWinPlatformExtender();
        // The extender is handed the address of a fixture member, so it has to be released in
        // TearDown, while the canvas still exists.
        extender->canvasManager = &canvas;
        ASSERT_EQ(kQelOk, TestSlideModel::Parse(kThreeSlides, &model));
        ASSERT_EQ(kQelOk, outline.Build(model));
        ASSERT_EQ(kQelOk, engine.Initialize(model, extender));
    }
    void TearDown() override {
        // TearDown also runs after an ASSERT in SetUp has failed, so the pointers may still be
        // null. The engine is reset first because Initialize gave it the model and the extender.
        engine.Reset();
        if (model) model->Release();
        if (extender) extender->Release();
        if (window) DestroyWindow(window);
        // A window class can be unregistered only once its windows are gone, and the next test's
        // SetUp registers the same name again.
        UnregisterClassW(u"PRESENGINESCREEN", nullptr);
    }
    // The request for the first line of a flattened outline, 240 pixels wide.
    static PresLineRequest FirstLine(DOutlineViewFlattener* source) {
        uint32_t total = 0;
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(kQelOk, source->GetTotalLength(&total));
        PresLineRequest request;
        request.source = source;
        request.limit = total;
        request.width = 240;
        request.start = 0;
        return request;
    }
    TestDevice device;
    HWND window = nullptr;
    DPlatformLibFactory factory;
    DWinResourceManager resources;
    DWinCanvasManager canvas;
    DWinPlatformExtender* extender = nullptr;
    TestSlideModel* model = nullptr;
    DOutlineViewFlattener outline;
    DRenderEngine engine;
};

} // namespace

TEST_F(EngineScreenTest, EveryPositionMapsToAnXAndBack) {
    uint32_t total = 0;
    ASSERT_EQ(kQelOk, outline.GetTotalLength(&total));
    PresLineRequest request;
    request.source = &outline;
    request.limit = total;
    request.width = 240;
    int lines = 0;
    for (uint32_t start = 0; start < total; ++lines) {
        request.start = start;
        uint32_t end = 0;
        int32_t height = 0;
        ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &end, &height, nullptr));
        // Besides being a check, this guarantees progress: a line that ended at its own start
        // would keep the outer loop running forever.
        ASSERT_GT(end, start);
        int32_t previousX = -1;
        // The end position is included, so the place after the last character is mapped too.
        for (uint32_t p = start; p <= end; ++p) {
            uint32_t position = p;
            int32_t x = -1, caretHeight = 0, caretTop = -1;
            ASSERT_EQ(kQelOk, engine.MapPosition(&request, &position, &x, true, &caretHeight, &caretTop, nullptr,
                                                 nullptr));
            if (p > start + engine.RunCharacters()) break; // hanging spaces have no place of their own
            EXPECT_GE(x, previousX) << p;
            EXPECT_GT(caretHeight, 0);
            EXPECT_GE(caretTop, 0);
            previousX = x;
            // Position and x both go in and out. With kQelUnknown as the position, the engine
            // looks it up from x; the copy in tapX keeps the expected x for the comparison below.
            uint32_t tapped = kQelUnknown;
            int32_t tapX = x;
            ASSERT_EQ(kQelOk, engine.MapPosition(&request, &tapped, &tapX, true, nullptr, nullptr, nullptr, nullptr));
            // This is stricter than the ordering check above: if two positions of a line shared an
            // x, a tap there could give back only one of them.
            EXPECT_EQ(p, tapped) << "line " << lines << " at x " << x;
            EXPECT_EQ(x, tapX);
        }
        start = end;
    }
    // A lower bound, because wrapping depends on the real font's widths. The deck has nine para
    // lines, and slide 258 adds its empty title item.
    EXPECT_GE(lines, 9);
}

TEST_F(EngineScreenTest, HeaderLinesAndBoldTitles) {
    int32_t plain = 0, header = 0;
    ASSERT_EQ(kQelOk, engine.GetDefaultFontHeight(&plain));
    ASSERT_EQ(kQelOk, engine.GetHeaderLineHeight(&header));
    // metricsSet acts as a factor: at 1 the header must be at least 4 pixels taller than a plain
    // line, at 0 merely no shorter.
    EXPECT_GE(header, plain + 4 * canvas.metrics.metricsSet);

    PresLineRequest request = FirstLine(&outline);
    uint32_t end = 0;
    int32_t titleHeight = 0, bodyHeight = 0;
    ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &end, &titleHeight, nullptr));
    ASSERT_GE(engine.runCount, 1u);
    // The run's format index sits in the upper bits of its word, and bit 0 of the format's flags
    // is bold. Runs describe the line laid out last, so this check must come before the next
    // LayoutLine.
    EXPECT_EQ(1u, engine.formats[engine.runs[0].word >> kPresRunFormatShift].flags & 1) << "a title run is bold";
    // Relies on the title fitting on one line of 240 pixels; the next line is then the body's
    // first.
    request.start = end;
    ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &end, &bodyHeight, nullptr));
    EXPECT_EQ(0u, engine.formats[engine.runs[0].word >> kPresRunFormatShift].flags & 1) << "a body run is plain";
    EXPECT_GE(titleHeight, bodyHeight + 4) << "the slide icon's frame";
}

// Outline runs keep the look of the slide's runs: a body's italic red run is drawn slanted in its red and
// its bold run bold, beside a plain black run; each run's format ends where the slide's run ends.
TEST_F(EngineScreenTest, BodyRunsKeepTheirItalicBoldAndColour) {
    TestSlideModel* styled = nullptr;
    // The crun lengths cover the body in order: "plain " is 6 characters, "slanted " 8, and
    // "heavy" with its paragraph end 6, 20 in all.
    ASSERT_EQ(kQelOk, TestSlideModel::Parse("slide 256\ntext 0\npara 0 Title\ntext 1\npara 0 plain slanted heavy\n"
                                            "crun 6\ncrun 8 style 2 colour 0x0000C0\ncrun 6 style 1\n",
                                            &styled));
    DOutlineViewFlattener flattened;
    // The fixture's engine is tied to the other model, so this one is separate, but it shares the
    // extender and therefore draws on the same canvas.
    DRenderEngine styledEngine;
    ASSERT_EQ(kQelOk, flattened.Build(styled));
    ASSERT_EQ(kQelOk, styledEngine.Initialize(styled, extender));
    PresLineRequest request = FirstLine(&flattened);
    uint32_t end = 0;
    int32_t height = 0;
    // Laid out without drawing, just to find where the title line ends and the body begins.
    ASSERT_EQ(kQelOk, styledEngine.LayoutLine(&request, &end, &height, nullptr));
    request.start = end;
    // The body line drawn at the top of the offscreen canvas, on white.
    const CanvasRect area{0, 0, 240, 40};
    ASSERT_EQ(kQelOk, canvas.FillRectWhite(kPresTargetOffscreen, &area));
    PresDrawRequest draw;
    draw.offscreenRect = area;
    // The pixels are read from the offscreen canvas, so the window rectangle is left empty.
    draw.windowRect = CanvasRect{0, 0, 0, 0};
    ASSERT_EQ(kQelOk, styledEngine.LayoutLine(&request, &end, &height, &draw));
    struct Want {
        const char* word;
        // The deck's 0x0000C0 comes back as 0xC00000: the run format holds red in the high byte,
        // the deck text in the low one.
        uint32_t flags, colour;
    } want[] = {{"plain", 0, 0}, {"slanted", 2, 0xC00000}, {"heavy", 1, 0}};
    std::vector<const PresRun*> words;
    for (uint32_t k = 0; k < styledEngine.runCount; ++k)
        if ((styledEngine.runs[k].word >> kPresRunFormatShift) < styledEngine.formatCount &&
            styledEngine.runs[k].end > styledEngine.runs[k].start)
            words.push_back(&styledEngine.runs[k]);
    ASSERT_GE(words.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const PresRunFormat& f = styledEngine.formats[words[i]->word >> kPresRunFormatShift];
        EXPECT_EQ(f.flags & 3, want[i].flags) << want[i].word;
        EXPECT_EQ(f.colour, want[i].colour) << want[i].word;
    }
    // Red ink where the slanted word is drawn, black where the others are.
    int red = 0, black = 0;
    for (const CanvasColor& c : InkReadPixels(canvas.offscreenCanvas, 240, 40)) {
        // Full red is 0xC0, or 192, and passes the 150 limit. An edge pixel blended half with
        // white has green near 128 and counts as neither red nor black.
        red += c.red > 150 && c.green < 60 && c.blue < 60;
        black += c.red < 60 && c.green < 60 && c.blue < 60;
    }
    EXPECT_GT(red, 30) << "the slanted word in its red";
    EXPECT_GT(black, 30) << "the plain and heavy words in black";
    // This engine is local, so TearDown does not reach it; it lets go of the model before the
    // model is released.
    styledEngine.Reset();
    styled->Release();
}

}  // namespace vistrel
