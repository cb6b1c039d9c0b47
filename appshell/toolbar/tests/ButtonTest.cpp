// Buttons on their own: where pop-ups go, the image cache, when tool tips appear and how big they are,
// text buttons that shorten their text, and the program's SetButtonState.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

#include "appshell/toolbar/DTextButton.h"
#include "appshell/toolbar/DToolTip.h"

namespace {

class ButtonTest : public ToolbarFixture {
protected:
    // Button 1 (20 x 20) placed at a point, owned by the test until Release.
    DNormalButton* PlacedButton(CanvasPoint at, uint32_t style = 0, const char16_t* label = nullptr) {
        DNormalButton* b = MakeButton(1, 20, 20, style, label);
        EXPECT_EQ(b->Place(&at, false, nullptr), kQelOk);
        return b;
    }
};

struct PopupCase {
    const char* name;
    CanvasPoint button;
    CanvasRect limit;
    uint32_t style;
    int32_t width, height;
    CanvasPoint wished;
    uint32_t side; // given for style 0x8; the side expected back
    QelError result;
    CanvasPoint placed;
    uint32_t sideBack;
};

const PopupCase kPopupCases[] = {
    {"above", {100, 200}, {0, 0, 240, 320}, 0, 50, 30, {100, 166}, 0, kQelOk, {100, 166}, 0},
    {"below when there is no room above",
     {100, 10},
     {0, 0, 240, 320},
     0,
     50,
     30,
     {100, 34},
     0,
     kQelOk,
     {100, 34},
     0},
    {"pushed in from the right edge",
     {220, 200},
     {0, 0, 240, 320},
     0,
     50,
     30,
     {220, 166},
     0,
     kQelOk,
     {190, 166},
     0},
    // 18 pixels above and below: it goes over the button, from its bottom, pushed back into the limit.
    {"over the button", {100, 200}, {0, 180, 240, 60}, 0, 50, 30, {100, 166}, 0, kQelOk, {100, 210}, 0},
    {"dropped when the limit is too small",
     {100, 200},
     {0, 180, 240, 60},
     0,
     50,
     100,
     {100, 96},
     0,
     toolbarErrItemDoesNotFitOnScreen,
     {},
     0},
    {"to the right", {100, 200}, {0, 0, 240, 320}, 0x8, 50, 30, {122, 200}, 2, kQelOk, {122, 200}, 2},
    {"to the left when the right is full",
     {200, 200},
     {0, 0, 240, 320},
     0x8,
     50,
     30,
     {222, 200},
     2,
     kQelOk,
     {148, 200},
     1},
    {"left first when asked", {100, 200}, {0, 0, 240, 320}, 0x8, 50, 30, {122, 200}, 1, kQelOk, {48, 200}, 1},
    {"beside neither: over the button from the left",
     {100, 200},
     {80, 0, 60, 320},
     0x8,
     50,
     30,
     {122, 200},
     2,
     kQelOk,
     {80, 200},
     1},
};

TEST_F(ButtonTest, PopupsArePlacedAboveBelowBesideOrOverTheButton) {
    for (const PopupCase& c : kPopupCases) {
        SCOPED_TRACE(c.name);
        DNormalButton* b = PlacedButton(c.button, c.style);
        ASSERT_EQ(b->SetLimitRect(&c.limit), kQelOk);
        const CanvasRect size{0, 0, c.width, c.height};
        CanvasPoint point = c.wished;
        uint32_t side = c.side;
        EXPECT_EQ(b->PlacePopup(&size, &point, c.style ? &side : nullptr), c.result);
        if (c.result == kQelOk) {
            EXPECT_EQ(point.x, c.placed.x);
            EXPECT_EQ(point.y, c.placed.y);
        }
        if (c.style) {
            EXPECT_EQ(side, c.sideBack);
        }
        b->Release();
    }
    DNormalButton* b = PlacedButton({100, 200});
    const CanvasRect size{0, 0, 10, 10};
    CanvasPoint point{0, 0};
    uint32_t side = 2;
    EXPECT_EQ(b->PlacePopup(&size, &point, &side), toolbarErrInvalidParam) << "a side only for side pop-ups";
    b->Release();
}

TEST_F(ButtonTest, TheImageCacheKeepsItsSizeInCanvases) {
    struct Case {
        uint32_t cacheSize;
        int loadsAfterFourChanges;        // the first placement loads the normal image
    } cases[] = {{2, 2}, {1, 5}, {0, 6}}; // without a cache the first placement loads twice
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheSize);
        DNormalButton* b = MakeButton(1, 20, 20);
        ASSERT_EQ(b->SetImageCacheSize(c.cacheSize), kQelOk);
        const int before = utility->bitmapsMade;
        const CanvasPoint at{50, 50};
        ASSERT_EQ(b->Place(&at, false, nullptr), kQelOk);
        for (uint32_t state : {1u, 0u, 1u, 0u})
            ASSERT_EQ(b->ChangeState(state), kQelOk);
        EXPECT_EQ(utility->bitmapsMade - before, c.loadsAfterFourChanges);
        EXPECT_TRUE(Is(Pixel(screen, 60, 60), kRed));
        b->Release();
    }
}

TEST_F(ButtonTest, ToolTipsNeedALabelATimerManagerAndNoStyle0x10) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    struct Case {
        const char* name;
        const char16_t* label;
        uint32_t style;
        bool timers;
        bool timerStarted;
        bool toolTip;
    } cases[] = {
        {"label and timers", u"Save", 0, true, true, true},
        {"no label", nullptr, 0, true, true, false},
        {"style 0x10", u"Save", kButtonStyleNoToolTip, true, false, false},
        {"no timer manager", u"Save", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddImages(1, 20, 20);
        auto* b = new DNormalButton();
        ASSERT_EQ(b->Initialize(1, &map, utility, screen, 11, 12, 13, c.timers ? &timers : nullptr,
                                c.label ? Text(c.label) : nullptr, &screenRect, c.style),
                  kQelOk);
        const CanvasPoint at{100, 200}, inside{105, 205};
        ASSERT_EQ(b->Place(&at, false, nullptr), kQelOk);
        uint8_t handled = 0;
        ASSERT_EQ(b->OnPenHold(1, 0, &inside, &handled), kQelOk);
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(!timers.pending.empty(), c.timerStarted);
        while (timers.FireNext()) {
        }
        EXPECT_EQ(b->HasToolTip(), c.toolTip);
        ASSERT_EQ(b->CancelTimerAndToolTip(), kQelOk);
        b->Release();
    }
}

TEST_F(ButtonTest, SharedSettingsOfDelayZeroShowTheToolTipAtTheFirstHold) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DNormalButton* b = PlacedButton({100, 200}, 0, u"Save");
    auto* settings = new ToolTipSettings();
    settings->delay = 0;
    ASSERT_EQ(b->SetSharedResource(settings), kQelOk);
    settings->Release();
    const CanvasPoint inside{105, 205};
    ASSERT_EQ(b->OnPenHold(1, 0, &inside, nullptr), kQelOk);
    EXPECT_TRUE(b->HasToolTip());
    EXPECT_TRUE(timers.pending.empty());
    const CanvasPoint outside{5, 5};
    ASSERT_EQ(b->OnPenHold(1, 0, &outside, nullptr), kQelOk);
    EXPECT_FALSE(b->HasToolTip()) << "resting outside closes it";
    b->Release();
}

TEST_F(ButtonTest, AToolTipWithNoRoomAnywhereIsDroppedWithoutError) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DNormalButton* b = PlacedButton({100, 200}, 0, u"Save");
    const CanvasRect strip{0, 0, 240, 8};
    ASSERT_EQ(b->SetLimitRect(&strip), kQelOk);
    const std::vector<uint32_t> before = Snapshot(screenRect);
    EXPECT_EQ(b->CreateToolTip(), kQelOk);
    EXPECT_FALSE(b->HasToolTip());
    EXPECT_EQ(Snapshot(screenRect), before);
    b->Release();
}

TEST_F(ButtonTest, AToolTipIsTenPixelsWiderThanItsCutTextAndRestoresTheScreen) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    struct Case {
        int32_t widthLimit;
        bool cut;
    } cases[] = {{200, false}, {60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthLimit);
        DToolTip tip;
        ASSERT_EQ(tip.Init(screen, &map, utility, c.widthLimit, Text(u"Insert a table here"), nullptr),
                  kQelOk);
        CanvasRect size{0, 0, 0, 0};
        ASSERT_EQ(tip.GetSize(&size), kQelOk);
        const std::u16string shown(tip.text->GetWideText());
        EXPECT_EQ(shown.size() > 3 && shown.substr(shown.size() - 3) == u"...", c.cut)
            << "shown: " << shown.size();
        // The cut text measured in the tool tip's font.
        const FontDescription font{nullptr, kScriptLatin, kFontClassSansSerif, 8, 0, 0, 1.0f};
        uint8_t exact = 0;
        uint32_t textWidth = 0;
        int16_t ascent = 0, descent = 0;
        ASSERT_EQ(screen->PushState(), kQelOk);
        ASSERT_EQ(screen->SelectFontInPoints(&font, &exact), kQelOk);
        ASSERT_EQ(screen->MeasureTextRange(tip.text, 0, tip.text->GetLength(), &textWidth), kQelOk);
        ASSERT_EQ(screen->GetFontInPoints(nullptr, &ascent, &descent, nullptr, nullptr), kQelOk);
        ASSERT_EQ(screen->PopState(), kQelOk);
        EXPECT_EQ(size.width, int32_t(textWidth) + 10);
        EXPECT_LE(size.width, c.widthLimit);
        EXPECT_EQ(size.height, descent < 4 ? ascent + 6 : ascent + descent + 3);

        const std::vector<uint32_t> before = Snapshot(screenRect);
        program.withDraws = true;
        ASSERT_EQ(tip.Show(30, 40), kQelOk);
        EXPECT_TRUE(Is(Pixel(screen, 30, 40), kToolbarBlack)) << "the frame";
        EXPECT_TRUE(Is(Pixel(screen, 32, 42), Stored({0, 240, 235, 140}))) << "the box colour";
        ASSERT_EQ(tip.Hide(), kQelOk);
        EXPECT_EQ(Snapshot(screenRect), before);
        EXPECT_EQ(program.Take(), (std::vector<std::string>{"d1", "d2", "d1", "d2"}));
        program.withDraws = false;
    }
}

TEST_F(ButtonTest, ATextButtonShowsItsTextWholeOnlyWhenNarrowerThanSevenEighthsOfTheCanvas) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    VString* text = Text(u"Paragraph");
    // Measure the text in the button's own font on a scratch button.
    auto* probe = new DTextButton();
    ASSERT_EQ(probe->Initialize(40, &map, utility, screen, text, nullptr, nullptr, nullptr, &screenRect, 0),
              kQelOk);
    ASSERT_EQ(std::u16string(probe->shownText.GetWideText()), u"Paragraph");
    CanvasRect size{0, 0, 0, 0};
    ASSERT_EQ(probe->GetImageRect(&size), kQelOk);
    probe->Release();
    const int32_t w = size.width;
    ASSERT_GT(w, 10);
    // A canvas whose 7/8 is exactly the text's width, and one a little wider.
    const int32_t exactCanvas = (8 * w + 6) / 7;
    ASSERT_EQ(exactCanvas * 7 / 8, w);
    struct Case {
        int32_t canvasWidth;
        bool whole;
    } cases[] = {{exactCanvas, false}, {exactCanvas + 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvasWidth);
        DCanvasWin32* narrow = Make(kCanvasOffscreenNoGlyphCache, {0, 0, c.canvasWidth, 40});
        auto* b = new DTextButton();
        ASSERT_EQ(b->Initialize(40, &map, utility, narrow, text, nullptr, nullptr, nullptr, &screenRect, 0),
                  kQelOk);
        const std::u16string shown(b->shownText.GetWideText());
        EXPECT_EQ(shown == u"Paragraph", c.whole) << "shown " << shown.size() << " characters";
        if (!c.whole) {
            EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
        }
        b->Release();
    }
}

TEST_F(ButtonTest, ASelectedTextButtonIsDrawnInverted) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    auto* b = new DTextButton();
    ASSERT_EQ(
        b->Initialize(40, &map, utility, screen, Text(u"Zoom"), nullptr, nullptr, nullptr, &screenRect, 0),
        kQelOk);
    const CanvasPoint at{50, 50};
    CanvasRect placed{0, 0, 0, 0};
    ASSERT_EQ(b->Place(&at, false, &placed), kQelOk);
    ASSERT_GT(placed.height, 4);
    EXPECT_GT(CountInk(screen, 240, 120), 0);
    ASSERT_EQ(b->ChangeState(kButtonStateSelected), kQelOk);
    EXPECT_TRUE(Is(Pixel(screen, placed.x, placed.y), kToolbarBlack));
    b->Release();
}

TEST_F(ButtonTest, SetButtonStateRedrawsOnlyAChangeOfAShownButton) {
    EXPECT_EQ(SetButtonState(nullptr, 1), generalErrInvalidParameter);
    DNormalButton* b = MakeButton(1, 20, 20);
    program.withDraws = true;
    EXPECT_EQ(SetButtonState(b, kButtonStateDisabled), kQelOk) << "not placed: set, nothing drawn";
    uint32_t state = 0;
    ASSERT_EQ(b->GetState(&state), kQelOk);
    EXPECT_EQ(state, kButtonStateDisabled);
    EXPECT_TRUE(program.Take().empty());

    const CanvasPoint at{50, 50};
    ASSERT_EQ(b->Place(&at, false, nullptr), kQelOk);
    program.Take();
    EXPECT_EQ(SetButtonState(b, kButtonStateDisabled), kQelOk);
    EXPECT_TRUE(program.Take().empty()) << "no change, no redraw";
    EXPECT_EQ(SetButtonState(b, kButtonStateSelected), kQelOk);
    EXPECT_FALSE(program.Take().empty());
    EXPECT_TRUE(Is(Pixel(screen, 60, 60), kGreen));
    EXPECT_EQ(SetButtonState(b, 7), toolbarErrInvalidParam);
    b->Release();
}

TEST_F(ButtonTest, BadArgumentsAreRefused) {
    DNormalButton* b = MakeButton(1, 20, 20);
    const CanvasRect empty{0, 0, 0, 10};
    uint32_t on = 0;
    EXPECT_EQ(b->SetLimitRect(&empty), toolbarErrInvalidParam);
    EXPECT_EQ(b->SetImages(kToolbarNone, 1, 2), toolbarErrInvalidParam);
    EXPECT_EQ(b->SetState(4), toolbarErrInvalidParam);
    EXPECT_EQ(b->GetToggleState(&on, nullptr), toolbarErrInvalidParam);
    EXPECT_EQ(b->SimulatePenDown(true), toolbarErrInvalidParam) << "not placed";
    CanvasRect r{0, 0, 0, 0};
    EXPECT_EQ(b->GetPlacement(&r), toolbarErrButtonNotPlaced);
    auto* noImage = new DNormalButton();
    EXPECT_EQ(noImage->Initialize(2, &map, utility, screen, kToolbarNone, 1, 2, nullptr, nullptr, nullptr, 0),
              toolbarErrInvalidParam);
    EXPECT_EQ(noImage->Initialize(2, nullptr, utility, screen, 1, 1, 2, nullptr, nullptr, nullptr, 0),
              toolbarErrInvalidParam);
    noImage->Release();
    auto* text = new DTextButton();
    EXPECT_EQ(text->Initialize(3, &map, utility, screen, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              generalErrInvalidParameter);
    text->Release();
    b->Release();
}

} // namespace
