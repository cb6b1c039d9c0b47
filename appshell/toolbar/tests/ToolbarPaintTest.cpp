// Painting the toolbar on an offscreen canvas, checked by pixels: solid colour, gradient, tiled bitmap,
// outline, the cached tile and when it is remade, and the mirror that makes a redraw one copy.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

namespace {

class ToolbarPaintTest : public ToolbarFixture {
protected:
    // A toolbar with three red 20 x 20 buttons (ids 1 to 3) and no outline, laid out.
    void ThreeButtonBar(bool mirror) {
        MakeToolbar(bar);
        toolbar->SetColors(&kYellow, &kYellow, false);
        toolbar->SetMirrorEnabled(mirror);
        for (int32_t id = 1; id <= 3; ++id)
            AddToRow(0, MakeButton(id, 20, 20));
        ASSERT_EQ(toolbar->Layout(false), kQelOk);
    }
    void Scribble(const CanvasRect& r) {
        ASSERT_EQ(screen->SetForeColor(&kMagenta), kQelOk);
        ASSERT_EQ(screen->FillRect(&r, 0), kQelOk);
    }
    const CanvasRect bar{0, 290, 240, 30};
};

TEST_F(ToolbarPaintTest, EqualColoursFillTheBoundsAndTheOutlineSitsInsideThem) {
    for (bool outline : {false, true}) {
        SCOPED_TRACE(outline);
        MakeToolbar({10, 280, 100, 20});
        toolbar->SetColors(&kRed, &kRed, outline);
        ASSERT_EQ(toolbar->Layout(false), kQelOk);
        EXPECT_TRUE(Is(Pixel(screen, 10, 280), kRed));
        EXPECT_TRUE(Is(Pixel(screen, 109, 299), kRed)) << "the outermost pixels keep the background";
        EXPECT_TRUE(Is(Pixel(screen, 60, 290), kRed));
        // Nothing spills past the bounds.
        EXPECT_TRUE(Is(Pixel(screen, 110, 290), kToolbarWhite));
        EXPECT_TRUE(Is(Pixel(screen, 60, 300), kToolbarWhite));
        EXPECT_TRUE(Is(Pixel(screen, 9, 290), kToolbarWhite));
        EXPECT_TRUE(Is(Pixel(screen, 11, 281), outline ? kToolbarBlack : kRed));
        EXPECT_TRUE(Is(Pixel(screen, 108, 298), outline ? kToolbarBlack : kRed));
        EXPECT_TRUE(Is(Pixel(screen, 60, 281), outline ? kToolbarBlack : kRed));
        EXPECT_TRUE(Is(Pixel(screen, 60, 282), kRed));
        delete toolbar;
        toolbar = nullptr;
    }
}

TEST_F(ToolbarPaintTest, DifferentColoursGiveAVerticalGradientFromTheFirstAtTheTop) {
    MakeToolbar({0, 280, 100, 40});
    const CanvasColor top{0, 0, 0, 255}, bottom{0, 255, 0, 0};
    toolbar->SetColors(&top, &bottom, false);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    EXPECT_LE(Pixel(screen, 0, 280).red, 8);
    EXPECT_GE(Pixel(screen, 0, 280).blue, 240);
    EXPECT_GE(Pixel(screen, 0, 319).red, 240);
    EXPECT_LE(Pixel(screen, 0, 319).blue, 16);
    for (int32_t y = 281; y < 320; ++y)
        EXPECT_GE(Pixel(screen, 5, y).red, Pixel(screen, 5, y - 1).red) << "red grows downwards at row " << y;
    // The tile is a tenth of the width: the same pixels repeat every 10 columns.
    for (int32_t x = 0; x < 90; x += 7)
        EXPECT_TRUE(Is(Pixel(screen, x, 300), Pixel(screen, x + 10, 300))) << x;
}

TEST_F(ToolbarPaintTest, ABackgroundImageIsTiledFromTheLeft) {
    utility->AddBitmap(900, 7, 20, kGreen, 7, kToolbarBlack);
    MakeToolbar({3, 280, 50, 20});
    toolbar->SetColors(nullptr, nullptr, false);
    toolbar->SetBackgroundImage(900);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    for (int32_t x = 3; x < 53; ++x)
        EXPECT_TRUE(Is(Pixel(screen, x, 290), (x - 3) % 7 == 0 ? kToolbarBlack : kGreen)) << x;
    EXPECT_TRUE(Is(Pixel(screen, 53, 290), kToolbarWhite));
    EXPECT_EQ(utility->bitmapsMade, 1);
    EXPECT_EQ(utility->canvasesMade, 0);
}

TEST_F(ToolbarPaintTest, TheTileIsKeptWhenTheToolbarMovesAndRemadeWhenItsLookChanges) {
    MakeToolbar({0, 280, 100, 20});
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    EXPECT_EQ(utility->canvasesMade, 1);
    struct Step {
        const char* what;
        CanvasRect bounds;
        CanvasColor color1;
        bool outline;
        int tiles; // tiles made so far
    } steps[] = {
        {"moved", {20, 250, 100, 20}, {0, 49, 77, 140}, true, 1},
        {"same colours", {20, 250, 100, 20}, {0, 49, 77, 140}, true, 1},
        {"wider", {20, 250, 120, 20}, {0, 49, 77, 140}, true, 2},
        {"higher", {20, 250, 120, 30}, {0, 49, 77, 140}, true, 3},
        {"other colour", {20, 250, 120, 30}, {0, 1, 2, 3}, true, 4},
        {"outline off", {20, 250, 120, 30}, {0, 1, 2, 3}, false, 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(toolbar->SetBounds(&s.bounds), kQelOk);
        toolbar->SetColors(&s.color1, nullptr, s.outline);
        ASSERT_EQ(toolbar->Layout(false), kQelOk);
        EXPECT_EQ(utility->canvasesMade, s.tiles);
    }
}

TEST_F(ToolbarPaintTest, AToolbarNarrowerThanTenPixelsStillPaints) {
    MakeToolbar({0, 280, 5, 20});
    toolbar->SetColors(&kRed, &kBlue, false);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    for (int32_t x = 0; x < 5; ++x)
        EXPECT_FALSE(Is(Pixel(screen, x, 290), kToolbarWhite)) << x;
    EXPECT_TRUE(Is(Pixel(screen, 5, 290), kToolbarWhite));
}

TEST_F(ToolbarPaintTest, WithTheMirrorARedrawIsOneCopyOfTheSamePixels) {
    ThreeButtonBar(false);
    const std::vector<uint32_t> plain = Snapshot(bar);
    delete toolbar;
    toolbar = nullptr;
    ThreeButtonBar(true);
    const std::vector<uint32_t> laidOut = Snapshot(bar);
    EXPECT_EQ(laidOut, plain) << "the mirror does not change the picture";

    Scribble({0, 285, 240, 40});
    program.withDraws = true;
    ASSERT_EQ(toolbar->RedrawRect(&bar), kQelOk);
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"d1", "d2"})) << "no button redraws itself";
    EXPECT_EQ(Snapshot(bar), laidOut);

    toolbar->SetMirrorEnabled(false);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    Scribble({0, 285, 240, 40});
    program.Take();
    ASSERT_EQ(toolbar->RedrawRect(&bar), kQelOk);
    EXPECT_GT(program.Take().size(), 2u) << "without the mirror the background and each button are drawn";
    EXPECT_EQ(Snapshot(bar), laidOut);
}

TEST_F(ToolbarPaintTest, RedrawingPartOfTheToolbarLeavesTheOtherButtonsAlone) {
    ThreeButtonBar(false);
    const std::vector<uint32_t> laidOut = Snapshot(bar);
    const CanvasRect first{0, 290, 30, 30};
    Scribble(first);
    ASSERT_EQ(toolbar->RedrawRect(&first), kQelOk);
    EXPECT_EQ(Snapshot(bar), laidOut);
}

TEST_F(ToolbarPaintTest, TheMirrorStaysATrueCopyWhenATransparentButtonRepaintsItsBackground) {
    MakeToolbar(bar);
    toolbar->SetColors(&kYellow, &kCyan, true);
    toolbar->SetMirrorEnabled(true);
    AddToRow(0, MakeButton(1, 20, 20));
    DNormalButton* clear = MakeButton(2, 20, 20);
    clear->SetTransparent(true);
    AddToRow(0, clear);
    AddToRow(0, MakeButton(3, 20, 20));
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    ASSERT_EQ(clear->ChangeState(kButtonStateSelected), kQelOk);
    const std::vector<uint32_t> shown = Snapshot(bar);
    EXPECT_TRUE(Is(Pixel(screen, Centre(clear).x, Centre(clear).y), kGreen));

    Scribble({0, 285, 240, 40});
    ASSERT_EQ(toolbar->RedrawRect(&bar), kQelOk);
    EXPECT_EQ(Snapshot(bar), shown) << "outline, background and every button come back from the copy";
}

TEST_F(ToolbarPaintTest, ClearingTheOldAreaBeforeALayoutFillsItWhite) {
    ThreeButtonBar(false);
    const CanvasRect moved{0, 0, 240, 30};
    ASSERT_EQ(toolbar->SetBounds(&moved), kQelOk);
    ASSERT_EQ(toolbar->Layout(true), kQelOk);
    for (int32_t y : {290, 305, 319})
        EXPECT_TRUE(Is(Pixel(screen, 100, y), kToolbarWhite)) << y;
    EXPECT_TRUE(Is(Pixel(screen, 100, 10), kYellow));
}

} // namespace
