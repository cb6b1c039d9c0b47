// What the pixels hide, seen through a recording canvas: the order of backgrounds and shapes over a master,
// state saved per shape, the shapes each type draws, group mapping, colour modifiers, gradients, lines,
// arrowheads, table cells, pictures and the fonts the text is drawn in.
#include "slides/views/render/PresObjectCache.h"
#include "slides/views/render/tests/RenderTestSupport.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

// A solid fill (fill booleans with fFilled and its valid bit).
std::string Fill(uint32_t bgr) { return " prop fillColor " + std::to_string(bgr) + " prop fillBooleans 0x100010"; }

CanvasColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return CanvasColor{0, r, g, b}; }
bool Same(const CanvasColor& a, const CanvasColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

std::vector<CanvasColor> FillColours(const RenderRecordingCanvas& c) {
    std::vector<CanvasColor> out;
    for (const RenderCall& call : c.Ops("FillRect")) out.push_back(call.fore);
    return out;
}

std::string MasterDeck(bool follows) {
    std::string s = "slide 256 master 0x80000001\n";
    if (follows) s += "follows\n";
    s += "background id 20" + Fill(0x00FF00) + "\n";            // slide background: green
    s += "shape 1 id 21 anchor 100 100 200 200" + Fill(0x00FFFF) + "\n"; // slide shape: yellow
    s += "master 0x80000001\n";
    s += "background id 10" + Fill(0x0000FF) + "\n";            // master background: red
    s += "shape 1 id 11 anchor 300 300 400 400" + Fill(0xFF0000) + "\n"; // master shape: blue
    return s;
}

TEST(RenderOrder, MasterBackgroundMasterShapesSlideShapesAndOneBackgroundPerPass) {
    struct Case {
        bool follows;
        std::vector<CanvasColor> fills;
    } cases[] = {
        // Following the master: its background and shapes, then the slide's shapes; the slide's own
        // background is never drawn.
        {true, {Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(255, 255, 0)}},
        // A slide with its own background: the master's shapes, then the slide's background and shapes.
        {false, {Rgb(0, 0, 255), Rgb(0, 255, 0), Rgb(255, 255, 0)}},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(MasterDeck(c.follows));
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        const auto fills = FillColours(*f.canvas);
        ASSERT_EQ(fills.size(), c.fills.size()) << c.follows;
        for (size_t i = 0; i < fills.size(); ++i) EXPECT_TRUE(Same(fills[i], c.fills[i])) << c.follows << " fill " << i;
        // The background covers the whole canvas.
        const auto rects = f.canvas->Ops("FillRect");
        const RenderCall& background = c.follows ? rects[0] : rects[1];
        EXPECT_EQ(background.rect.width, 640);
        EXPECT_EQ(background.rect.height, 480);
        // A second Draw draws the same again (the background word is reset per pass).
        f.canvas->calls.clear();
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        EXPECT_EQ(FillColours(*f.canvas).size(), c.fills.size());
    }
}

TEST(RenderOrder, EveryShapeSavesAndRestoresTheCanvasState) {
    RenderFixture f;
    f.Load(MasterDeck(true) + "shape 20 anchor 0 0 100 100 prop lineBooleans 0x80008 prop lineColor 255 "
                              "prop lineWidth 25400 prop lineEndArrowhead 1\n"
                              "shape 202 anchor 0 0 100 100 prop lineColor 255 prop lineBooleans 0x80008\n");
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    int depth = 0, pushes = 0;
    for (const RenderCall& c : f.canvas->calls) {
        if (c.op == "Push") ++depth, ++pushes;
        else if (c.op == "Pop") --depth;
        else if (c.op != "Font") EXPECT_GE(c.depth, 1) << c.op << " drawn outside a saved state";
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_GE(pushes, 5);
    EXPECT_TRUE(f.canvas->stack.empty());
    // Nothing leaks: the colour and pen after the pass are the canvas's own.
    EXPECT_TRUE(Same(f.canvas->state.fore, Rgb(0, 0, 0)));
    EXPECT_EQ(f.canvas->state.lineWidth, 1);
}

TEST(RenderOrder, MastersNamingEachOtherAreDrawnOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> masterOf; // master id -> its own master
        uint32_t slideMaster;
    } cases[] = {
        {"two masters naming each other", {{0x80000001u, 0x80000002u}, {0x80000002u, 0x80000001u}}, 0x80000001u},
        {"a master naming itself", {{0x80000001u, 0x80000001u}, {0x80000002u, 0}}, 0x80000001u},
        {"a master naming the slide", {{0x80000001u, 256}, {0x80000002u, 0}}, 0x80000001u},
        {"a slide naming itself", {{0x80000001u, 0}, {0x80000002u, 0}}, 256},
    };
    const std::string shape = "shape 1 anchor 0 0 10 10" + Fill(255) + "\n";
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load("slide 256 master 0x80000001\nfollows\n" + shape + "master 0x80000001\nfollows\n" + shape +
               "master 0x80000002\nfollows\n" + shape);
        f.model->slides[0]->masterId = c.slideMaster;
        for (auto& m : f.model->masters)
            for (const auto& link : c.masterOf)
                if (m->id == link.first) m->masterId = link.second;
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.name;
        // Every slide or master of the chain draws its shapes once at most.
        EXPECT_LE(f.model->calls["DrawShapes"], 3) << c.name;
        EXPECT_LE(f.canvas->Ops("FillRect").size(), 3u) << c.name;
        EXPECT_GE(f.canvas->Ops("FillRect").size(), 1u) << c.name;
    }
}

TEST(RenderOrder, ATextBoxPlaceholderDrawsItsFillButNotItsTextThroughDrawShape) {
    RenderFixture f;
    f.Load("slide 256\ntext 4\npara 0 ab\n"
           "shape 202 anchor 0 0 2000 2000 ph 19 text 0" + Fill(255) + "\n");
    PresShapeRecord shape = f.model->slides[0]->shapes[0].record;
    ASSERT_EQ(f.renderer->DrawShape(f.slide, nullptr, &shape), kQelOk);
    EXPECT_EQ(f.canvas->DrawingOps(), std::vector<std::string>{"FillRect"});
    shape = f.model->slides[0]->shapes[0].record;
    shape.placeholderId = 0;
    f.canvas->calls.clear();
    ASSERT_EQ(f.renderer->DrawShape(f.slide, nullptr, &shape), kQelOk);
    EXPECT_EQ(f.canvas->DrawingOps(), (std::vector<std::string>{"FillRect", "Char", "Char"}));
}

TEST(RenderOrder, UnreadableOrZeroSlideWidthDrawsAtTheStandardSize) {
    for (const char* size : {"size 0 4320", "size -5 100", "size 5760 4320"}) {
        RenderFixture f;
        f.Load(std::string("slide 256\n") + size + "\nshape 1 anchor 0 0 5759 4319" + Fill(255) + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << size;
        const auto fills = f.canvas->Ops("FillRect");
        ASSERT_EQ(fills.size(), 1u) << size;
        EXPECT_EQ(fills[0].rect.width, 640) << size;
        EXPECT_EQ(fills[0].rect.height, 480) << size;
        EXPECT_EQ(f.renderer->scale[1], 5760) << size;
    }
}

TEST(RenderShapes, EachTypeDrawsWhatItShould) {
    struct Case {
        const char* shape;
        std::vector<std::string> ops;
    } cases[] = {
        {"shape 1 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010", {"FillRect"}},
        {"shape 2 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010", {"FillRect"}},
        {"shape 109 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010 prop lineBooleans 0x80008",
         {"FillRect", "FrameRect"}},
        // Ellipses and other presets draw nothing.
        {"shape 3 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010", {}},
        {"shape 0 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010", {}},
        {"shape 4 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x100010", {}},
        // No fill without fFilled's valid bit.
        {"shape 1 anchor 0 0 100 100 prop fillColor 255 prop fillBooleans 0x10", {}},
        // Outline needs fLine with its valid bit.
        {"shape 1 anchor 0 0 100 100 prop lineBooleans 0x8", {}},
        // A text box that is a placeholder draws its fill but not its text.
        {"shape 202 anchor 0 0 2000 2000 text 0", {"Char", "Char"}},
        // An embedded object without a picture is skipped.
        {"shape 1 anchor 0 0 100 100 embedded 3 prop fillColor 255 prop fillBooleans 0x100010", {}},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\ntext 4\npara 0 ab\n") + c.shape + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.shape;
        EXPECT_EQ(f.canvas->DrawingOps(), c.ops) << c.shape;
    }
}

TEST(RenderShapes, PixelRectanglesAndZeroWidths) {
    struct Case {
        const char* anchor;
        CanvasRect rect;
    } cases[] = {
        {"0 0 575 431", {0, 0, 64, 48}},        // an inch by three quarters at 640 / 5760
        {"576 576 576 1151", {64, 64, 1, 64}},  // zero width in master units: one pixel
        {"100 100 100 100", {11, 11, 1, 1}},
        // Anchors at the ends of the 16-bit range: scaled in 64 bits, never wrapped.
        {"-32767 -32767 32767 32767", {-3640, -3640, 7281, 7281}},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\nshape 1 anchor ") + c.anchor + Fill(255) + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        const auto fills = f.canvas->Ops("FillRect");
        ASSERT_EQ(fills.size(), 1u) << c.anchor;
        EXPECT_EQ(fills[0].rect.x, c.rect.x) << c.anchor;
        EXPECT_EQ(fills[0].rect.y, c.rect.y) << c.anchor;
        EXPECT_EQ(fills[0].rect.width, c.rect.width) << c.anchor;
        EXPECT_EQ(fills[0].rect.height, c.rect.height) << c.anchor;
    }
}

TEST(RenderShapes, GroupChildSpacesMapIntoTheSlide) {
    struct Case {
        const char* group;
        const char* child;
        PresShapeRect16 expected; // top left right bottom, master units
    } cases[] = {
        // Child rectangle equal to the anchor: unchanged.
        {"anchor 100 100 600 600 child 100 100 600 600", "anchor 200 200 400 400", {200, 200, 400, 400}},
        // Half size and moved.
        {"anchor 100 100 600 600 child 0 0 1000 1000", "anchor 200 200 400 400", {200, 200, 300, 300}},
        // Moved only.
        {"anchor 1000 2000 2100 1100 child 0 0 100 100", "anchor 10 20 30 40", {1010, 2020, 2030, 1040}},
        // An empty child rectangle is skipped.
        {"anchor 100 100 600 600 child 0 0 0 1000", "anchor 200 200 400 400", {200, 200, 400, 400}},
        // Spans of the whole 16-bit range: the products pass 32 bits and are clamped, not wrapped.
        {"anchor -32767 -32767 32767 32767 child 0 0 2 2", "anchor 1 1 2 2", {0, 0, 32767, 32767}},
    };
    for (const Case& c : cases) {
        TestSlideModel* model = nullptr;
        const std::string deck = std::string("slide 256\ngroup ") + c.group + "\nshape 1 " + c.child + Fill(255) + "\nend\n";
        ASSERT_EQ(TestSlideModel::Parse(deck, &model), kQelOk) << deck;
        TestSlide* slide = model->slides[0].get();
        PresShapeRecord group = slide->shapes[0].record;
        PresShapeRecord shape = slide->shapes[1].record;
        shape.parentGroup = &group;
        DPowerPointSlideRendering::MapGroupAnchor(&group, &shape);
        EXPECT_EQ(shape.anchor.top, c.expected.top) << c.group;
        EXPECT_EQ(shape.anchor.left, c.expected.left) << c.group;
        EXPECT_EQ(shape.anchor.right, c.expected.right) << c.group;
        EXPECT_EQ(shape.anchor.bottom, c.expected.bottom) << c.group;
        // A group shape itself is never mapped.
        PresShapeRecord self = group;
        DPowerPointSlideRendering::MapGroupAnchor(&group, &self);
        EXPECT_EQ(std::memcmp(&self.anchor, &group.anchor, sizeof self.anchor), 0);
        model->Release();
    }
}

TEST(RenderColours, EveryModifier) {
    RenderFixture f;
    // fill colour r 0x80 g 0x40 b 0x20, line colour r 0x10 g 0xF0 b 0x90.
    f.Load("slide 256\nshape 1 anchor 0 0 10 10 prop fillColor 0x204080 prop lineColor 0x90F010 "
           "prop lineBooleans 0x80008\n");
    PresShapeRecord shape = f.model->slides[0]->shapes[0].record;
    struct Case {
        uint32_t value;
        CanvasColor expected;
    } cases[] = {
        {0x018001F0, Rgb(0x40, 0x20, 0x10)},  // darken by 0x80/256
        {0x018002F0, Rgb(0xBE, 0x9E, 0x8E)},  // lighten
        {0x011003F0, Rgb(0x90, 0x50, 0x30)},  // add 0x10
        {0x015004F0, Rgb(0x30, 0x00, 0x00)},  // subtract 0x50 (floored at 0)
        {0x01A005F0, Rgb(0x20, 0x60, 0x80)},  // reverse subtract from 0xA0
        {0x014006F0, Rgb(0xFF, 0xFF, 0x00)},  // threshold at 0x40
        {0x010080F0, Rgb(0x4F, 0x4F, 0x4F)},  // grey: (0x20*28 + 0x40*151 + 0x80*77) >> 8
        {0x010020F0, Rgb(0x7F, 0xBF, 0xDF)},  // invert
        {0x010040F0, Rgb(0x00, 0xC0, 0xA0)},  // minus 128, wrapping
        {0x018001F2, Rgb(0x08, 0x78, 0x48)},  // darken the line colour
        {0x018001F1, Rgb(0x08, 0x78, 0x48)},  // 0xF1 with fLine: the line colour
        {0x018001F3, Rgb(0x40, 0x40, 0x40)},  // shadow colour unset: 0x808080
        {0x000000FF, Rgb(0xFF, 0x00, 0x00)},  // plain RGB
        {0x08000001, Rgb(0x00, 0x00, 0x00)},  // scheme colour 1
        {0, Rgb(0xFF, 0xFF, 0xFF)},           // 0: scheme colour 0
    };
    for (const Case& c : cases) {
        CanvasColor out{};
        ASSERT_EQ(f.renderer->ResolveShapeColor(&shape, c.value, 0x181, &out), kQelOk) << std::hex << c.value;
        EXPECT_TRUE(Same(out, c.expected)) << std::hex << c.value << ": " << int(out.red) << " " << int(out.green) << " "
                                           << int(out.blue);
    }
    // Without fLine, 0xF1 takes the fill colour.
    shape.properties[kPropLineBooleans].value = 0;
    CanvasColor out{};
    ASSERT_EQ(f.renderer->ResolveShapeColor(&shape, 0x018001F1, 0x181, &out), kQelOk);
    EXPECT_TRUE(Same(out, Rgb(0x40, 0x20, 0x10)));
    // Without a shape the unset values apply: fill white darkened.
    ASSERT_EQ(f.renderer->ResolveShapeColor(nullptr, 0x018001F0, 0x181, &out), kQelOk);
    EXPECT_TRUE(Same(out, Rgb(0x7F, 0x7F, 0x7F)));
}

TEST(RenderShapes, GradientAngleFocusSwapAndStyles) {
    struct Case {
        const char* props;
        uint32_t style, angle;
        uint16_t fx, fy;
        bool swapped; // first colour is the fill colour (red) rather than the back colour (blue)
    } cases[] = {
        {"prop fillType 7", 0, 0, 0, 0, false},                                 // angle 0 and focus 0: two toggles
        {"prop fillType 7 prop fillFocus 100", 0, 0, 100, 100, true},           // angle 0 alone toggles
        {"prop fillType 7 prop fillFocus 50", 1, 0, 50, 50, false},             // middle focus: style 1
        {"prop fillType 7 prop fillAngle 0xFFD30000", 0, 3150, 0, 0, true},      // -45 degrees
        {"prop fillType 7 prop fillAngle 0xFFA60000 prop fillFocus 100", 0, 2700, 100, 100, false}, // -90
        {"prop fillType 7 prop fillFocus -100", 0, 0, 100, 100, false},         // negative focus toggles, flips
        {"prop fillType 5 prop fillToRight 1 prop fillToBottom 1", 5, 0, 100, 100, true},
        {"prop fillType 5", 5, 0, 0, 0, true},
        {"prop fillType 6 prop fillFocus 100", 5, 0, 50, 50, false},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\nshape 1 anchor 0 0 575 431 prop fillColor 255 prop fillBackColor 0xFF0000 ") +
               c.props + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        const auto g = f.canvas->Ops("Gradient");
        ASSERT_EQ(g.size(), 1u) << c.props;
        EXPECT_EQ(g[0].gradient.unused1, 44u);
        EXPECT_EQ(g[0].gradient.type, c.style) << c.props;
        EXPECT_EQ(g[0].gradient.angle, c.angle) << c.props;
        EXPECT_EQ(g[0].gradient.focusX, c.fx) << c.props;
        EXPECT_EQ(g[0].gradient.focusY, c.fy) << c.props;
        const CanvasColor red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
        EXPECT_TRUE(Same(g[0].gradient.color1, c.swapped ? red : blue)) << c.props;
        EXPECT_TRUE(Same(g[0].gradient.color2, c.swapped ? blue : red)) << c.props;
        EXPECT_EQ(g[0].rect.width, 64);
        EXPECT_EQ(g[0].rect.height, 48);
    }
}

TEST(RenderShapes, LinesFlipsAndArrowheads) {
    struct Case {
        const char* shape;
        CanvasPoint from, to;
        size_t polygons;
    } cases[] = {
        {"anchor 0 0 576 0 prop lineBooleans 8", {0, 0}, {64, 0}, 0},
        {"anchor 0 0 576 576 flags 0x40 prop lineBooleans 8", {64, 0}, {0, 64}, 0},
        {"anchor 0 0 576 576 flags 0xC0 prop lineBooleans 8", {64, 64}, {0, 0}, 0},
        {"anchor 0 0 576 576 prop lineBooleans 8 prop lineEndArrowhead 1 prop lineStartArrowhead 3", {0, 0}, {64, 64}, 2},
        // Arrowhead kind 0 draws nothing; a line without fLine still gets its arrowheads.
        {"anchor 0 0 576 576 prop lineBooleans 0 prop lineEndArrowhead 0", {0, 0}, {0, 0}, 0},
        {"anchor 0 0 576 576 prop lineBooleans 0 prop lineEndArrowhead 2", {0, 0}, {0, 0}, 1},
        // A line without length has no direction: no arrowhead (it used to take asin(0 / 0)).
        {"anchor 100 100 100 100 prop lineBooleans 8 prop lineEndArrowhead 1 prop lineStartArrowhead 1", {11, 11}, {11, 11}, 0},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\nshape 20 ") + c.shape + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        const auto lines = f.canvas->Ops("Line");
        if (std::string(c.shape).find("lineBooleans 8") != std::string::npos) {
            ASSERT_EQ(lines.size(), 1u) << c.shape;
            EXPECT_EQ(lines[0].points[0].x, c.from.x) << c.shape;
            EXPECT_EQ(lines[0].points[0].y, c.from.y) << c.shape;
            EXPECT_EQ(lines[0].points[1].x, c.to.x) << c.shape;
            EXPECT_EQ(lines[0].points[1].y, c.to.y) << c.shape;
        } else {
            EXPECT_TRUE(lines.empty()) << c.shape;
        }
        EXPECT_EQ(f.canvas->Ops("Polygon").size(), c.polygons) << c.shape;
    }
}

TEST(RenderShapes, ArrowheadOnAHorizontalLineDrawnRightToLeftPointsAlongIt) {
    RenderFixture f;
    // Right to left: left 576 above right 0, top equal to bottom.
    f.Load("slide 256\nshape 20 anchor 0 576 0 0 prop lineBooleans 8 prop lineEndArrowhead 1\n", 0, false, 5760, 4320);
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const auto p = f.canvas->Ops("Polygon");
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].points.size(), 3u);
    // The tip at the line's end (0, 0); the base 80 x 8 units along the line (towards +x), centred on it.
    EXPECT_EQ(p[0].points[0].x, 0);
    EXPECT_EQ(p[0].points[0].y, 0);
    EXPECT_EQ(p[0].points[1].x, 640);
    EXPECT_EQ(p[0].points[2].x, 640);
    EXPECT_EQ(p[0].points[1].y, -p[0].points[2].y);
}

TEST(RenderShapes, TableCellBorders) {
    RenderFixture f;
    f.Load("slide 256\nshape 1 anchor 0 0 575 575 flags 0x10000000" + Fill(0xFFFFFF) +
           " prop leftBorder 12700 255 prop rightBorder 0 65280 prop topBorder 254000 0xFF0000"
           " prop bottomBorder 1 0\n");
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const auto fills = f.canvas->Ops("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect.width, 65); // one pixel wider than the cell
    const auto lines = f.canvas->Ops("Line");
    // Left (red), top (blue), bottom (black); the right border has width 0 and is not drawn.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Same(lines[0].fore, Rgb(255, 0, 0)));
    EXPECT_EQ(lines[0].points[0].x, 0);
    EXPECT_EQ(lines[0].points[1].y, 64);
    EXPECT_TRUE(Same(lines[1].fore, Rgb(0, 0, 255)));
    EXPECT_EQ(lines[1].points[1].x, 64);
    EXPECT_EQ(lines[2].points[0].y, 64);
    // Every border takes the same pen, 4 points at the scale, whatever its own width.
    for (const RenderCall& l : lines) EXPECT_EQ(l.lineWidth, 3);
}

TEST(RenderShapes, LineWidthsScaleAndClamp) {
    struct Case {
        uint32_t emu;
        int32_t expected;
    } cases[] = {{12700, 8}, {127000, 80}, {25400 * 9, 144}, {6349, 0}, {0xFFFFFFFFu, 32767}};
    for (const Case& c : cases) {
        RenderFixture f;
        // At 5760 / 5760 a point is 8 pixels.
        f.Load("slide 256\nshape 1 anchor 0 0 100 100 prop lineBooleans 0x80008 prop lineWidth " + std::to_string(c.emu) +
                   "\n",
               0, false, 5760, 4320);
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        const auto frames = f.canvas->Ops("FrameRect");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].lineWidth, c.expected) << c.emu;
    }
}

TEST(RenderPictures, ChoiceCropTransparentAndPatterns) {
    struct Case {
        const char* props;
        size_t graphics;
        bool crop;
        CanvasRect cropRect;
        uint32_t layout;
    } cases[] = {
        {"prop pib 1", 1, false, {}, 0},
        // Both set: the pib picture.
        {"prop pib 1 prop fillBlip 2", 1, false, {}, 0},
        {"prop pib 1 prop cropFromLeft 0x4000 prop cropFromTop 0x8000", 1, true, {25, 25, 75, 25}, 0},
        // Crops that sum to 1.0 on an axis leave nothing to draw.
        {"prop pib 1 prop cropFromLeft 0x8000 prop cropFromRight 0x8000", 0, true, {}, 0},
        // Fractions whose sum wraps 32 bits are still more than the whole picture.
        {"prop pib 1 prop cropFromTop 0x7FFFFFFF prop cropFromBottom 0x7FFFFFFF", 0, true, {}, 0},
        // Picture numbers past the list, and 0, draw nothing and end no slide.
        {"prop pib 9", 0, false, {}, 0},
        {"prop pib 0", 0, false, {}, 0},
        // A pattern fill tiles.
        {"prop fillBlip 1 prop fillType 1", 1, false, {}, 1},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\nshape 75 anchor 0 0 575 575 ") + c.props +
                   "\nshape 1 anchor 0 0 10 10 prop fillColor 255 prop fillBooleans 0x100010\n",
               0, false, 640, 480);
        // Two pictures in the list.
        f.model->pictures.push_back(TestSlideModel::Picture{kPicturePng, std::vector<uint8_t>(16, 0)});
        f.model->pictures.push_back(TestSlideModel::Picture{kPictureJpeg, std::vector<uint8_t>(16, 1)});
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.props;
        const auto g = f.canvas->Ops("Graphic");
        ASSERT_EQ(g.size(), c.graphics) << c.props;
        // The slide goes on after the picture.
        EXPECT_EQ(f.canvas->Ops("FillRect").size(), 1u) << c.props;
        if (g.empty()) continue;
        EXPECT_EQ(g[0].kind, uint32_t(kPicturePng)) << c.props; // the first picture
        EXPECT_EQ(g[0].rect.width, 64);
        EXPECT_EQ(g[0].hasCrop, c.crop) << c.props;
        if (c.crop) {
            EXPECT_EQ(g[0].crop.x, c.cropRect.x) << c.props;
            EXPECT_EQ(g[0].crop.y, c.cropRect.y) << c.props;
            EXPECT_EQ(g[0].crop.width, c.cropRect.width) << c.props;
            EXPECT_EQ(g[0].crop.height, c.cropRect.height) << c.props;
        }
        EXPECT_EQ(g[0].layout, c.layout) << c.props;
    }
}

// The renderer asks for number - 1 whatever the number: a model counting its pictures from 0 gets its
// first picture for number 0 (the Open XML decks' first picture was never drawn when 0 was refused).
TEST(RenderPictures, TheModelDecidesWhichNumbersNameAPicture) {
    struct Case {
        const char* props;
        bool fromZero;
        std::vector<uint32_t> kinds; // of the pictures drawn, in order
    } cases[] = {
        {"prop pib 0", true, {kPicturePng}},
        {"prop pib 1", true, {kPictureJpeg}},
        {"prop fillBlip 0 prop fillType 3", true, {kPicturePng}},
        {"prop pib 2", true, {}},
        {"prop pib 0", false, {}},
        {"prop pib 1", false, {kPicturePng}},
        {"prop pib 2", false, {kPictureJpeg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.props) + (c.fromZero ? " from 0" : " from 1"));
        RenderFixture f;
        f.Load(std::string("slide 256\nshape 75 anchor 0 0 575 575 ") + c.props + "\n", 0, false, 640, 480);
        f.model->picturesNumberedFromZero = c.fromZero;
        f.model->pictures.push_back(TestSlideModel::Picture{kPicturePng, std::vector<uint8_t>(16, 0)});
        f.model->pictures.push_back(TestSlideModel::Picture{kPictureJpeg, std::vector<uint8_t>(16, 1)});
        ASSERT_EQ(f.renderer->Draw(), kQelOk);
        std::vector<uint32_t> kinds;
        for (const auto& g : f.canvas->Ops("Graphic"))
            kinds.push_back(g.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(RenderPictures, TwoColourPatternsTakeTheFillColoursAndTransparencyIsPassed) {
    RenderFixture f;
    f.Load("slide 256\nshape 1 anchor 0 0 575 575 prop fillBlip 1 prop fillType 1 prop fillColor 255 "
           "prop fillBackColor 0xFF0000 prop fillBooleans 0x10 prop pictureTransparent 0x00FF00\n");
    f.model->pictures.push_back(TestSlideModel::Picture{kPictureDib, std::vector<uint8_t>(16, 0)});
    f.canvas->graphicDepth = 2;
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const auto g = f.canvas->Ops("Graphic");
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(Same(g[0].fore, Rgb(255, 0, 0)));
    EXPECT_TRUE(Same(g[0].back, Rgb(0, 0, 255)));
    EXPECT_TRUE(g[0].hasTransparent);
    EXPECT_TRUE(Same(g[0].transparent, Rgb(0, 255, 0)));
    // A picture of more colours keeps the canvas colours.
    f.canvas->calls.clear();
    f.canvas->graphicDepth = 24;
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const auto g24 = f.canvas->Ops("Graphic");
    ASSERT_EQ(g24.size(), 1u);
    EXPECT_TRUE(Same(g24[0].fore, Rgb(0, 0, 0)));
}

TEST(RenderPlaceholders, FillAndTextByPlaceholderId) {
    struct Case {
        const char* shape;
        size_t fills, chars;
    } cases[] = {
        {"shape 1 anchor 0 0 2000 2000 ph 13 0 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010", 1, 2},
        {"shape 1 anchor 0 0 2000 2000 ph 19 0 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010", 1, 0},
        {"shape 1 anchor 0 0 2000 2000 ph 19 0 text 0 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010", 1, 2},
        {"shape 1 anchor 0 0 2000 2000 ph 13 0 prop fillColor 255 prop fillBooleans 0x100010", 0, 2}, // no fill type
        {"shape 1 anchor 0 0 2000 2000 ph 7 0 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010", 0, 0},
        {"shape 1 ph 13 0 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010", 0, 0}, // no anchor
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\ntext 1\npara 0 ab\n") + c.shape + "\n");
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.shape;
        EXPECT_EQ(f.canvas->Ops("FillRect").size(), c.fills) << c.shape;
        EXPECT_EQ(f.canvas->Ops("Char").size(), c.chars) << c.shape;
    }
}

// A placeholder whose text the slide does not have (its position and its own text index both past the
// slide's texts) is drawn as nothing; the slide's other shapes are drawn and no error ends the drawing.
TEST(RenderPlaceholders, APlaceholderNamingNoTextIsLeftOut) {
    RenderFixture f;
    f.Load("slide 256\ntext 1\npara 0 ab\n"
           "shape 1 anchor 0 0 2000 2000 ph 16 5 text 9 prop fillType 0 prop fillColor 255 prop fillBooleans 0x100010\n"
           "shape 1 id 21 anchor 100 100 200 200" + Fill(0x00FFFF) + "\n");
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const std::vector<CanvasColor> fills = FillColours(*f.canvas);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_TRUE(Same(fills[0], Rgb(255, 255, 0)));
    EXPECT_EQ(f.canvas->Ops("Char").size(), 0u);
}

TEST(RenderCallbacks, CanvasFontManagerAndObjectCache) {
    RenderFixture f;
    f.Load("slide 256\n", 0, true);
    ICanvas* canvas = nullptr;
    int32_t* scale = nullptr;
    ASSERT_EQ(f.renderer->GetCanvas(&canvas, &scale), kQelOk);
    EXPECT_EQ(canvas, f.canvas);
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    EXPECT_EQ(scale[0], 640);
    EXPECT_EQ(scale[1], 5760);
    IQelFontManager* fm = nullptr;
    ASSERT_EQ(f.renderer->GetFontManager(&fm), kQelOk);
    EXPECT_EQ(fm, &f.fonts);
    // The symbol font and the default font were found.
    ASSERT_NE(f.renderer->symbolFont, nullptr);
    EXPECT_EQ(static_cast<RenderTestFont*>(f.renderer->symbolFont)->face, u"Symbol");
    ASSERT_NE(f.renderer->defaultFont, nullptr);
    // The text reference point is the baseline.
    EXPECT_EQ(f.canvas->align, kCanvasAlignBaseline);

    PresObjectCache* cache = PresObjectCache::Create();
    struct Owned final : PresCachedObject {
        int* deleted;
        explicit Owned(int* d) : deleted(d) {}
        void DeletingDestructor(uint32_t) override {
            ++*deleted;
            delete this;
        }
    };
    int deleted = 0;
    EXPECT_EQ(cache->Add(1, 2, 3, new Owned(&deleted)), kQelOk);
    Owned* duplicate = new Owned(&deleted);
    EXPECT_EQ(cache->Add(1, 2, 3, duplicate), generalErrItemAlreadyExists);
    delete duplicate;
    PresCachedObject* found = nullptr;
    EXPECT_EQ(cache->Find(1, 2, 3, &found), kQelOk);
    EXPECT_EQ(cache->Find(1, 2, 4, &found), generalErrItemNotFound);
    EXPECT_EQ(cache->Add(5, 0, 0, new Owned(&deleted)), kQelOk);
    EXPECT_EQ(cache->Remove(5, 0, 0), kQelOk);
    EXPECT_EQ(cache->Remove(5, 0, 0), generalErrItemNotFound);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(f.renderer->Initialize(&f.fonts, nullptr, cache, f.model, f.slide), kQelOk);
    EXPECT_EQ(cache->Release(), 1u); // the renderer keeps one
    f.renderer->Release();
    f.renderer = nullptr;
    EXPECT_EQ(deleted, 2); // the last release removed the rest
}

} // namespace

}  // namespace vistrel
