// Charts on slides: the corpus chart decks read through the model and drawn on a real canvas inside
// their frames, scheme colours through the slide's colour map, charts the engine cannot draw and broken
// parts leaving the frame untouched (and nothing allocated behind), the part's own date system, the
// palette, and the chart part's bytes read by what the package really holds.
#include "slides/model/records/PresShapeRecord.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/IThemeColorMapable.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/SlideChart.h"
#include "slides/pptx/SlideChartDraw.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/tests/PptxWorld.h"

#include "platformlib/canvas/tests/CanvasFixture.h"
#include "workbook/chart/tests/ChartRecordingCanvas.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace vistrel {

namespace {

constexpr int32_t kSlideUnitsPerPixel = 18; // a 4:3 slide (5760 x 4320 units) on 320 x 240 pixels

uint16_t Reduce565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
uint16_t Reduce565(const CanvasColor& c) { return Reduce565(c.red, c.green, c.blue); }
// A model colour 0x00BBGGRR.
uint16_t Reduce565(uint32_t bgr) { return Reduce565(uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16)); }

// The slide's colour map over its theme: bg1/tx1/bg2/tx2 and any remapped slot name a theme slot.
class TestColorMap final : public IThemeColorMapable {
public:
    explicit TestColorMap(const DXmlThemePart* theme) : theme(theme) {}
    QelError MapThemeColor(const char* name, uint8_t out[4]) override {
        ++asked;
        std::string slot = name;
        if (auto it = map.find(slot); it != map.end())
            slot = it->second;
        uint32_t bgr = 0;
        if (slot.rfind("accent", 0) == 0 && slot.size() == 7 && slot[6] >= '1' && slot[6] <= '6')
            bgr = theme->accent[slot[6] - '1'];
        else if (slot == "dk1")
            bgr = theme->dk1;
        else if (slot == "lt1")
            bgr = theme->lt1;
        else if (slot == "dk2")
            bgr = theme->dk2;
        else if (slot == "lt2")
            bgr = theme->lt2;
        else
            return generalErrItemNotFound;
        out[0] = 0;
        out[1] = uint8_t(bgr);
        out[2] = uint8_t(bgr >> 8);
        out[3] = uint8_t(bgr >> 16);
        return kQelOk;
    }
    const DXmlThemePart* theme;
    std::map<std::string, std::string> map{{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}};
    int asked = 0;
};

struct OpenDeck {
    OpenDeck(PptxWorld* world, const std::string& path) {
        std::filesystem::copy_file(path, world->PackageHostPath("c.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        (void)document.SetPath(u"\\My Documents\\c.pptx");
        model = new DXmlPowerPointFile();
        result = model->OpenWithServices(&document, &world->extender);
    }
    ~OpenDeck() {
        handle.reset(); // it releases its streams through the model
        (void)model->Close();
        model->Release();
    }
    VFile document;
    DXmlPowerPointFile* model = nullptr;
    QelError result = kQelOk;
    std::unique_ptr<PptxSlidePartHandle> handle = std::make_unique<PptxSlidePartHandle>();
};

class SlideChartDrawTest : public CanvasFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
        CanvasFixture::SetUp();
    }

    // The canvas of a whole slide, filled with the background colour.
    ICanvas* SlideCanvas() {
        ICanvas* c = Make(kCanvasOffscreenNoGlyphCache, CanvasRect{0, 0, kWidth, kHeight});
        const uint16_t solid = kCanvasFillSolid, pattern = 0;
        EXPECT_EQ(c->SetFillStyle(&solid, &pattern), kQelOk);
        EXPECT_EQ(c->SetForeColor(&kBackground), kQelOk);
        const CanvasRect all{0, 0, kWidth, kHeight};
        EXPECT_EQ(c->FillRect(&all, 0), kQelOk);
        return c;
    }

    // The first chart of a corpus deck's first slide, its part loaded and its frame in slide units.
    void LoadDeckChart(OpenDeck* deck, SlideChart** chart, DXmlThemePart** theme) {
        ASSERT_EQ(deck->result, kQelOk);
        ASSERT_EQ(PptxLoadSlidePart(deck->model, "ppt/slides/slide1.xml", kSlidePartSlide, deck->handle.get()), kQelOk);
        ASSERT_EQ(deck->handle->part->ChartCount(), 1u);
        ASSERT_EQ(deck->handle->part->GetChart(0, chart), kQelOk);
        SlideChart* c = *chart;
        IQelStream* stream = nullptr;
        ASSERT_EQ(deck->model->Cache()->OpenPartForRead(c->chartPartName.c_str(), &stream), kQelOk);
        const QelError e = SlideChartReadPartBytes(stream, &c->chartPartBytes);
        stream->Release();
        ASSERT_EQ(e, kQelOk);
        c->left = int32_t(int64_t(c->left) * 10 / 15875);
        c->top = int32_t(int64_t(c->top) * 10 / 15875);
        c->width = int32_t(int64_t(c->width) * 10 / 15875);
        c->height = int32_t(int64_t(c->height) * 10 / 15875);
        c->converted = 1;
        ASSERT_EQ(deck->model->GetThemePart("ppt/theme/theme1.xml", theme), kQelOk);
    }

    // Pixels of each 5-6-5 colour inside and outside the rectangle (pixels).
    struct Ink {
        std::map<uint16_t, int> inside;
        int outsideChanged = 0;
        int insideChanged = 0;
    };
    Ink Survey(ICanvas* c, const CanvasRect& frame) {
        Ink ink;
        const uint16_t background = Reduce565(kBackground);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint16_t p = Reduce565(Pixel(c, x, y));
                const bool in = x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
                if (in) {
                    ++ink.inside[p];
                    ink.insideChanged += p != background;
                } else {
                    ink.outsideChanged += p != background;
                }
            }
        }
        return ink;
    }
    static CanvasRect FramePixels(const SlideChart* c) {
        return CanvasRect{c->left / kSlideUnitsPerPixel, c->top / kSlideUnitsPerPixel, c->width / kSlideUnitsPerPixel,
                          c->height / kSlideUnitsPerPixel};
    }

    static constexpr int32_t kWidth = 320, kHeight = 240;
    static constexpr CanvasColor kBackground{0, 0x30, 0x60, 0x90};
};

// A chart part around the content of c:chart, with space-level elements before it.
std::string ChartPart(const std::string& before, const std::string& chart) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" +
           before + "<c:chart>" + chart + "</c:chart></c:chartSpace>";
}

// A bar chart of one series whose fill names a scheme colour.
std::string SchemeBarChart(const std::string& scheme) {
    return ChartPart("", "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
                         "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:spPr><a:solidFill><a:schemeClr val=\"" +
                             scheme +
                             "\"/></a:solidFill></c:spPr>"
                             "<c:val><c:numRef><c:f>S!$A$1:$A$3</c:f><c:numCache><c:ptCount val=\"3\"/>"
                             "<c:pt idx=\"0\"><c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt>"
                             "<c:pt idx=\"2\"><c:v>4</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
                             "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
                             "<c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/></c:catAx>"
                             "<c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea>");
}

SlideChart FixtureChart(const std::string& part, int32_t left, int32_t top, int32_t width, int32_t height) {
    SlideChart chart;
    chart.left = left;
    chart.top = top;
    chart.width = width;
    chart.height = height;
    chart.converted = 1;
    chart.chartPartBytes.assign(part.begin(), part.end());
    chart.chartPartBytes.push_back(0);
    return chart;
}

} // namespace

TEST_F(SlideChartDrawTest, CorpusChartsDrawInsideTheirFramesInTheSlidesAccent) {
    if (CorpusPath("ooxml/pptx").empty())
        GTEST_SKIP() << "no corpus";
    for (const char* deckName : {"bar-chart.pptx", "line-chart.pptx", "pie-chart.pptx", "scatter-chart.pptx"}) {
        SCOPED_TRACE(deckName);
        PptxWorld world;
        OpenDeck deck(&world, CorpusPath(std::string("ooxml/pptx/") + deckName));
        SlideChart* chart = nullptr;
        DXmlThemePart* theme = nullptr;
        ASSERT_NO_FATAL_FAILURE(LoadDeckChart(&deck, &chart, &theme));
        TestColorMap map(theme);
        ICanvas* canvas = SlideCanvas();
        EXPECT_EQ(DrawSlideChart(chart, &map, canvas, manager, 1, kSlideUnitsPerPixel), kQelOk);
        const CanvasRect frame = FramePixels(chart);
        const Ink ink = Survey(canvas, frame);
        EXPECT_EQ(ink.outsideChanged, 0);
        EXPECT_GT(ink.insideChanged, frame.width * frame.height / 10);
        // The series is drawn in the theme's first accent (the chart style's first series colour).
        const auto accent1 = ink.inside.find(Reduce565(theme->accent[0]));
        ASSERT_NE(accent1, ink.inside.end());
        EXPECT_GT(accent1->second, 20);
        EXPECT_GT(map.asked, 0);
    }
}

namespace {

// A renderer's callback that only hands out a canvas, its scale and the font manager, and counts shapes.
class ChartCanvasCallback final : public IPowerPointModelDrawCallback {
public:
    QelError DrawShape(ISlide*, PresShapeRecord*, PresShapeRecord*) override {
        ++shapes;
        return kQelOk;
    }
    QelError DrawPlaceholder(ISlide*, PresShapeRecord*, PresShapeRecord*) override {
        ++shapes;
        return kQelOk;
    }
    QelError MeasureText(ISlide*, PresShapeRecord*, uint32_t, uint32_t* height) override {
        *height = 0;
        return kQelOk;
    }
    QelError GetCanvas(ICanvas** c, int32_t** s) override {
        *c = canvas;
        *s = scale;
        return kQelOk;
    }
    QelError GetFontManager(IQelFontManager** f) override {
        *f = fonts;
        return kQelOk;
    }
    void DeletingDestructor(uint32_t) override {}
    ICanvas* canvas = nullptr;
    IQelFontManager* fonts = nullptr;
    int32_t scale[2] = {1, kSlideUnitsPerPixel};
    int shapes = 0;
};

} // namespace

// The whole road: the slide object draws its chart on the renderer's canvas inside the frame, in the accent
// its own colour map and theme give; a chart the engine cannot draw leaves the frame and the slide's
// other shapes are drawn all the same.
TEST_F(SlideChartDrawTest, SlideObjectsDrawTheirChartsOnTheRenderersCanvas) {
    if (CorpusPath("ooxml/pptx").empty())
        GTEST_SKIP() << "no corpus";
    for (const char* deckName :
         {"bar-chart.pptx", "line-chart.pptx", "pie-chart.pptx", "scatter-chart.pptx", "radar-chart.pptx"}) {
        SCOPED_TRACE(deckName);
        PptxWorld world;
        OpenDeck deck(&world, CorpusPath(std::string("ooxml/pptx/") + deckName));
        ASSERT_EQ(deck.result, kQelOk);
        DXmlThemePart* theme = nullptr;
        ASSERT_EQ(deck.model->GetThemePart("ppt/theme/theme1.xml", &theme), kQelOk);
        uint32_t id = 0;
        ASSERT_EQ(deck.model->GetSlideId(0, &id, 0), kQelOk);
        ISlide* slide = nullptr;
        ASSERT_EQ(deck.model->GetSlide(id, &slide), kQelOk);
        ChartCanvasCallback callback;
        callback.canvas = SlideCanvas();
        callback.fonts = manager;
        EXPECT_EQ(slide->DrawShapes(&callback, 0), kQelOk);
        slide->Release();
        EXPECT_GT(callback.shapes, 0); // the title beside the chart
        // Every deck's chart frame: (1524000, 1397000) EMU, 6096000 x 4064000.
        const CanvasRect frame{960 / kSlideUnitsPerPixel, 880 / kSlideUnitsPerPixel, 3840 / kSlideUnitsPerPixel,
                               2560 / kSlideUnitsPerPixel};
        const Ink ink = Survey(callback.canvas, frame);
        EXPECT_EQ(ink.outsideChanged, 0);
        if (std::string(deckName) == "radar-chart.pptx") {
            EXPECT_EQ(ink.insideChanged, 0);
            continue;
        }
        const auto accent1 = ink.inside.find(Reduce565(theme->accent[0]));
        ASSERT_NE(accent1, ink.inside.end());
        EXPECT_GT(accent1->second, 20);
    }
}

TEST_F(SlideChartDrawTest, SchemeColoursGoThroughTheSlidesColourMap) {
    if (CorpusPath("ooxml/pptx").empty())
        GTEST_SKIP() << "no corpus";
    PptxWorld world;
    OpenDeck deck(&world, CorpusPath("ooxml/pptx/bar-chart.pptx"));
    SlideChart* chart = nullptr;
    DXmlThemePart* theme = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadDeckChart(&deck, &chart, &theme));
    const uint16_t accent1 = Reduce565(theme->accent[0]), accent2 = Reduce565(theme->accent[1]);
    ASSERT_NE(accent1, accent2);
    struct Case {
        const char* what;
        std::string part; // empty: the deck's own chart (its style names accent1)
        std::map<std::string, std::string> remap;
        uint16_t shown, absent;
    };
    const Case cases[] = {
        {"style colour, plain map", "", {}, accent1, accent2},
        {"style colour, accent1 mapped to accent2", "", {{"accent1", "accent2"}}, accent2, accent1},
        {"explicit accent2, plain map", SchemeBarChart("accent2"), {}, accent2, accent1},
        {"explicit accent2 mapped to accent1", SchemeBarChart("accent2"), {{"accent2", "accent1"}}, accent1, accent2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlideChart fixture = FixtureChart(c.part, chart->left, chart->top, chart->width, chart->height);
        SlideChart* drawn = c.part.empty() ? chart : &fixture;
        TestColorMap map(theme);
        for (const auto& [from, to] : c.remap)
            map.map[from] = to;
        ICanvas* canvas = SlideCanvas();
        EXPECT_EQ(DrawSlideChart(drawn, &map, canvas, manager, 1, kSlideUnitsPerPixel), kQelOk);
        const Ink ink = Survey(canvas, FramePixels(drawn));
        EXPECT_EQ(ink.outsideChanged, 0);
        const auto shown = ink.inside.find(c.shown);
        ASSERT_NE(shown, ink.inside.end());
        EXPECT_GT(shown->second, 50);
        EXPECT_EQ(ink.inside.count(c.absent), 0u);
    }
}

TEST_F(SlideChartDrawTest, WhatCannotBeDrawnLeavesTheFrameUntouched) {
    std::string radar;
    if (!CorpusPath("ooxml/pptx").empty()) {
        PptxWorld world;
        OpenDeck deck(&world, CorpusPath("ooxml/pptx/radar-chart.pptx"));
        SlideChart* chart = nullptr;
        DXmlThemePart* theme = nullptr;
        ASSERT_NO_FATAL_FAILURE(LoadDeckChart(&deck, &chart, &theme));
        radar.assign(chart->chartPartBytes.begin(), chart->chartPartBytes.end() - 1);
        ASSERT_NE(radar.find("c:radarChart"), std::string::npos);
    }
    const std::string good = SchemeBarChart("accent1");
    struct Case {
        const char* what;
        std::string part;
        int32_t width, height;
    };
    const Case cases[] = {
        {"radar chart", radar, 3600, 2700},
        {"no c:chartSpace", "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>", 3600, 2700},
        {"not XML", "\x01\x02 garbage <<<", 3600, 2700},
        {"empty part", "", 3600, 2700},
        {"cut in a series", good.substr(0, good.find("<c:pt idx=\"1\"") + 10), 3600, 2700},
        {"cut before the axes", good.substr(0, good.find("<c:catAx")), 3600, 2700},
        {"zero width", good, 0, 2700},
        {"zero height", good, 3600, 0},
        {"negative width", good, -3600, 2700},
    };
    for (const Case& c : cases) {
        if (c.part.empty() && std::string(c.what) == "radar chart")
            continue; // no corpus
        SCOPED_TRACE(c.what);
        SlideChart chart = FixtureChart(c.part, 900, 900, c.width, c.height);
        ICanvas* canvas = SlideCanvas();
        EXPECT_EQ(DrawSlideChart(&chart, nullptr, canvas, manager, 1, kSlideUnitsPerPixel), kQelOk);
        EXPECT_EQ(Survey(canvas, CanvasRect{0, 0, 0, 0}).outsideChanged, 0);
    }
}

// A part that stops anywhere leaves nothing allocated through the chart's engine context, and the
// model it was read into stays usable (a repaint parses it again).
TEST(SlideChartReadTest, AFailedReadFreesWhatItTook) {
    struct Counting {
        int64_t live = 0;
        int64_t calls = 0;
    } counting;
    EngineHost host{};
    host.allocator.alloc = [](void* user, size_t size) -> void* {
        auto* c = static_cast<Counting*>(user);
        ++c->live;
        ++c->calls;
        return malloc(size ? size : 1);
    };
    host.allocator.free = [](void* user, void* block) {
        if (block)
            --static_cast<Counting*>(user)->live;
        free(block);
    };
    host.allocator.realloc = [](void* user, void* block, size_t size) -> void* {
        auto* c = static_cast<Counting*>(user);
        ++c->calls;
        void* moved = realloc(block, size ? size : 1);
        if (moved && !block)
            ++c->live;
        return moved;
    };
    host.allocator.user = &counting;
    const std::string part = SchemeBarChart("accent1");
    int failures = 0;
    for (size_t cut = 0; cut < part.size(); cut += 7) {
        SCOPED_TRACE(cut);
        ChartMemoryInput input{reinterpret_cast<const uint8_t*>(part.data()), 0, cut};
        ChartViewRecord view;
        ChartViewRecordInit(&view, 0, 0, 100, 100, nullptr);
        ChartModel model;
        const QelError e = ChartReadPart(&model, ChartReadFromMemory, &input, &host, &view);
        if (e != kQelOk) {
            ++failures;
            EXPECT_EQ(model.series.count, 0u);
            EXPECT_EQ(model.axes.count, 0u);
        }
        ChartFree(&model);
        EXPECT_EQ(counting.live, 0);
    }
    EXPECT_GT(failures, 10);
    EXPECT_GT(counting.calls, 0);
}

TEST(SlideChartReadTest, TheDateSystemIsThePartsOwn) {
    const struct {
        const char* element;
        uint32_t expected;
    } cases[] = {
        {"", 0},
        {"<c:date1904 val=\"0\"/>", 0},
        {"<c:date1904 val=\"false\"/>", 0},
        {"<c:date1904 val=\"1\"/>", 1},
        {"<c:date1904 val=\"true\"/>", 1},
        {"<c:date1904/>", 1}, // a boolean without its value is true
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const std::string part = ChartPart(c.element, "<c:plotArea><c:barChart/></c:plotArea>");
        ChartMemoryInput input{reinterpret_cast<const uint8_t*>(part.data()), 0, part.size()};
        ChartViewRecord view;
        ChartViewRecordInit(&view, 0, 0, 100, 100, nullptr);
        view.date1904 = 7;
        ChartModel model;
        ASSERT_EQ(ChartReadPart(&model, ChartReadFromMemory, &input, SlideChartEngineHost(), &view), kQelOk);
        ChartFree(&model);
        EXPECT_EQ(view.dateSystem(view.document), c.expected);
    }
}

// Where a chart's legend stands, as its c:legend says; a chart without one has none.
TEST(SlideChartReadTest, TheLegendsPlaceIsThePartsOwn) {
    const struct {
        const char* element;
        uint8_t expected;
    } cases[] = {
        {"", 0},
        {"<c:legend/>", 'r'},
        {"<c:legend><c:overlay val=\"0\"/></c:legend>", 'r'},
        {"<c:legend><c:legendPos val=\"l\"/></c:legend>", 'l'},
        {"<c:legend><c:legendPos val=\"t\"/><c:overlay val=\"0\"/></c:legend>", 't'},
        {"<c:legend><c:legendPos val=\"b\"/></c:legend>", 'b'},
        {"<c:legend><c:legendPos val=\"tr\"/></c:legend>", 'r'},
        {"<c:legend><c:legendPos val=\"x\"/></c:legend>", 'r'},
        // A legend's own entries and text are passed over whole.
        {"<c:legend><c:legendEntry><c:idx val=\"0\"/><c:txPr><a:p><c:legendPos val=\"l\"/></a:p></c:txPr>"
         "</c:legendEntry><c:legendPos val=\"b\"/></c:legend>",
         'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const std::string part = ChartPart("", std::string("<c:plotArea><c:barChart/></c:plotArea>") +
                                                   c.element + "<c:plotVisOnly val=\"1\"/>");
        ChartMemoryInput input{reinterpret_cast<const uint8_t*>(part.data()), 0, part.size()};
        ChartViewRecord view;
        ChartViewRecordInit(&view, 0, 0, 100, 100, nullptr);
        ChartModel model;
        ASSERT_EQ(ChartReadPart(&model, ChartReadFromMemory, &input, SlideChartEngineHost(), &view), kQelOk);
        EXPECT_EQ(model.legendPosition, c.expected);
        ChartFree(&model);
    }
}

// The value axis labelled as years: days below 1 fall in 1900 in the 1900 date system and in 1904 in the
// other.
TEST_F(SlideChartDrawTest, DateAxisLabelsFollowThePartsDateSystem) {
    for (const auto& [element, year] : {std::pair<std::string, std::u16string>{"", u"1900"},
                                        {"<c:date1904 val=\"1\"/>", u"1904"}}) {
        SCOPED_TRACE(element);
        const std::string part = ChartPart(
            element, "<c:plotArea><c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"0\"/>"
                     "<c:order val=\"0\"/><c:val><c:numRef><c:f>S!$A$1:$A$2</c:f><c:numCache><c:ptCount val=\"2\"/>"
                     "<c:pt idx=\"0\"><c:v>0.25</c:v></c:pt><c:pt idx=\"1\"><c:v>0.3</c:v></c:pt></c:numCache></c:numRef>"
                     "</c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
                     "<c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/></c:catAx>"
                     "<c:valAx><c:axId val=\"2\"/><c:scaling><c:max val=\"0.5\"/><c:min val=\"0\"/></c:scaling>"
                     "<c:numFmt formatCode=\"yyyy\" sourceLinked=\"0\"/><c:crossAx val=\"1\"/></c:valAx>"
                     "</c:plotArea>");
        ICanvas* real = SlideCanvas();
        real->AddRef();
        auto* recording = new ChartRecordingCanvas(real);
        ChartMemoryInput input{reinterpret_cast<const uint8_t*>(part.data()), 0, part.size()};
        ChartViewRecord view;
        ChartViewRecordInit(&view, 10, 10, 300, 220, manager);
        EXPECT_EQ(ChartDrawFromPart(recording, ChartReadFromMemory, &input, SlideChartEngineHost(), &view), kQelOk);
        bool found = false, other = false;
        for (const ChartCanvasCall& call : recording->calls) {
            found |= call.text.find(year) != std::u16string::npos;
            other |= call.text.find(year == u"1900" ? u"1904" : u"1900") != std::u16string::npos;
        }
        EXPECT_TRUE(found);
        EXPECT_FALSE(other);

        recording->Release();
    }
}

TEST(SlideChartPaletteTest, ThePaletteIsTheEnginesBuiltInTable) {
    const struct {
        uint32_t index;
        uint8_t bytes[4];
    } cases[] = {
        {0, {0xFF, 0, 0, 0}},        {1, {0xFF, 0xFF, 0xFF, 0xFF}}, {8, {0xFF, 0, 0, 0}},
        {10, {0xFF, 0xFF, 0, 0}},     {12, {0xFF, 0, 0, 0xFF}},      {64, {0xFF, 0, 0, 0}},
        {65, {0xFF, 0xFF, 0xFF, 0xFF}}, {66, {0, 0, 0, 0}},          {70, {0, 0, 0, 0}},
        {0xFFFFFFFFu, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ChartColor color = ChartColorMake(9, 9, 9, 9);
        EXPECT_EQ(ChartPaletteColor(nullptr, c.index, &color), kQelOk);
        EXPECT_EQ(std::memcmp(color.bytes, c.bytes, 4), 0)
            << int(color.bytes[0]) << " " << int(color.bytes[1]) << " " << int(color.bytes[2]) << " "
            << int(color.bytes[3]);
    }
}

// Chart labels print numbers with the sheet's formatter: a number too long for a label fills it with
// 252 '#', as a sheet cell does.
TEST(SlideChartLabelTest, HugeNumbersUnderAFixedFormatFillTheLabelWithHashes) {
    const struct {
        double value;
        const char16_t* code;
        std::u16string expected;
    } cases[] = {
        {1e308, u"0", std::u16string(kNumberFormatHashFill, u'#')},
        {-1e308, u"0", std::u16string(kNumberFormatHashFill, u'#')},
        {8.98846567431158e307, u"0.00", std::u16string(kNumberFormatHashFill, u'#')}, // 2^1023
        {1234.4, u"0", u"1234"},
        {-2.5, u"0.0", u"-2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WCHAR out[kNumberFormatOutChars + 1] = {};
        const uint32_t n =
            NumberFormatFormat(c.value, 0, nullptr, reinterpret_cast<const WCHAR*>(c.code), out, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out), n), c.expected);
    }
}

namespace {

// A stream of the given bytes that declares whatever size it is told, and can fail a read.
class SizedStream final : public IQelStream {
public:
    SizedStream(std::string bytes, uint32_t declared) : bytes(std::move(bytes)), declared(declared) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    QelError Read(uint32_t count, void* destination, uint32_t* countOut) override {
        if (failAt && at >= failAt)
            return vfileErrUnknown;
        const size_t left = bytes.size() - at;
        const size_t take = left < count ? left : count;
        std::memcpy(destination, bytes.data() + at, take);
        at += take;
        if (countOut)
            *countOut = uint32_t(take);
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
    QelError Seek(int32_t, uint32_t) override { return generalErrNotImplemented; }
    QelError Tell(uint32_t* p) override {
        *p = uint32_t(at);
        return kQelOk;
    }
    QelError GetSize(uint32_t* s) override {
        *s = declared;
        return kQelOk;
    }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }

    std::string bytes;
    uint32_t declared;
    size_t at = 0;
    size_t failAt = 0;
    uint32_t refs = 1;
};

} // namespace

TEST(SlideChartPartBytesTest, ThePartIsReadByWhatItHoldsUpToTheLimit) {
    const size_t limit = kSlideChartPartLimit;
    const struct {
        const char* what;
        size_t size;
        uint32_t declared;
        size_t failAt;
        QelError expected;
    } cases[] = {
        {"empty", 0, 0, 0, kQelOk},
        {"declared smaller than it is", 100000, 10, 0, kQelOk},
        {"declared larger than it is", 300, 1u << 30, 0, kQelOk},
        {"exactly the limit", limit, 0, 0, kQelOk},
        {"one byte past the limit", limit + 1, 5, 0, sheetErrChartDataTooLarge},
        {"far past the limit", limit * 2, 100, 0, sheetErrChartDataTooLarge},
        {"a read fails half way", 200000, 200000, 100000, vfileErrUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(c.size, 'x');
        for (size_t i = 0; i < bytes.size(); i += 4093)
            bytes[i] = char('a' + i % 26);
        SizedStream stream(bytes, c.declared);
        stream.failAt = c.failAt;
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(SlideChartReadPartBytes(&stream, &out), c.expected);
        if (c.expected == kQelOk) {
            ASSERT_EQ(out.size(), c.size + 1);
            EXPECT_EQ(out.back(), 0);
            EXPECT_EQ(std::memcmp(out.data(), bytes.data(), c.size), 0);
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

// pptdump's chart section: the charts drawn on its recording canvas, in the theme's accents; the radar
// chart draws nothing.
TEST(SlideChartDumpTest, TheDumpRecordsWhatEachChartDraws) {
    if (CorpusPath("ooxml/pptx").empty())
        GTEST_SKIP() << "no corpus";
    const struct {
        const char* deck;
        std::vector<std::string> lines; // each a part of one line of the dump
    } cases[] = {
        {"bar-chart.pptx", {"chart 0 part ppt/charts/chart1.xml frame 960 880 3840 2560", "FillRect=", "4F81BD="}},
        {"line-chart.pptx", {"chart 0 draws ", "4F81BD="}},
        {"pie-chart.pptx", {"FillPie=4", "C0504D=", "9BBB59="}},
        {"scatter-chart.pptx", {"chart 0 draws ", "4F81BD="}},
        {"radar-chart.pptx", {"chart 0 draws nothing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        PptxWorld world;
        std::string dump;
        ASSERT_EQ(PptxDumpFile(&world.extender, CorpusPath(std::string("ooxml/pptx/") + c.deck), c.deck, &dump), kQelOk);
        for (const std::string& want : c.lines)
            EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump.substr(dump.find("chart 0"));
    }
}

// A chart area and a plot area whose c:spPr say a:noFill leave the slide showing through, although the
// chart's style paints a chart area in its background colour.
TEST_F(SlideChartDrawTest, UnfilledChartAreasLeaveTheSlideShowing) {
    const std::string plot =
        "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
        "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef><c:f>S!$A$1:$A$2</c:f>"
        "<c:numCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>3</c:v></c:pt><c:pt idx=\"1\">"
        "<c:v>5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser><c:axId val=\"1\"/>"
        "<c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/>"
        "</c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>"
        "<c:spPr><a:noFill/></c:spPr></c:plotArea>";
    const std::string noFill = "<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>";
    const std::string part = ChartPart("", plot);
    // The chart area's c:spPr follows c:chart.
    const std::string unfilled =
        part.substr(0, part.size() - std::strlen("</c:chartSpace>")) + noFill + "</c:chartSpace>";
    const CanvasRect frame{900 / kSlideUnitsPerPixel, 900 / kSlideUnitsPerPixel, 3600 / kSlideUnitsPerPixel,
                           2700 / kSlideUnitsPerPixel};
    SlideChart chart = FixtureChart(unfilled, 900, 900, 3600, 2700);
    ICanvas* canvas = SlideCanvas();
    ASSERT_EQ(DrawSlideChart(&chart, nullptr, canvas, manager, 1, kSlideUnitsPerPixel), kQelOk);
    // Bars, axes and labels ink some of it; the rest is the slide.
    EXPECT_GT(Survey(canvas, frame).inside[Reduce565(kBackground)], frame.width * frame.height / 2);
}

}  // namespace vistrel
