// Pen and keypad input through the toolbar, as tables of events against the ordered messages the
// program hears under key 3: clicks come only after the pen is lifted inside a button, and every
// pop-up episode (tool tips, drop-down lists, nested lists) gives exactly one "shown" (7) and one
// "closed" (8) notice.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

namespace {

// Where the pen goes: a button's centre, or a fixed point.
struct PenEvent {
    char kind; // 'd' down, 'm' move, 'h' hold, 'u' up, 'k' key, 'f' fire the next timer, 'H' hide a button
    int32_t where; // a button identifier for d, m, h, u (0: the point below), or the key code
    CanvasPoint point{0, 0};
};

class ToolbarInputTest : public ToolbarFixture {
protected:
    // One row at the bottom: 1 "Alpha", 2 "Beta", 3 toggle, 4 disabled, 5 slide press, 7 a list of
    // 71 and 72, and the collapse button.
    void StandardBar() {
        MakeToolbar({0, 290, 240, 30});
        Add(MakeButton(1, 20, 20, 0, u"Alpha"));
        Add(MakeButton(2, 20, 20, 0, u"Beta"));
        Add(MakeButton(3, 20, 20, kButtonStyleToggle));
        DNormalButton* disabled = MakeButton(4, 20, 20);
        ASSERT_EQ(disabled->SetState(kButtonStateDisabled), kQelOk);
        Add(disabled);
        Add(MakeButton(5, 20, 20, kButtonStyleSlidePress));
        DListButton* list = MakeListButton(7, 20, 20);
        AddEntry(list, Remember(MakeButton(71, 20, 20)));
        AddEntry(list, Remember(MakeButton(72, 20, 20)));
        Add(list);
        DNormalButton* collapse = MakeButton(kToolbarCollapseButtonId, 16, 16);
        ASSERT_EQ(toolbar->SetControlButton(collapse), kQelOk);
        buttons[kToolbarCollapseButtonId] = collapse;
        collapse->Release();
        ASSERT_EQ(toolbar->Layout(false), kQelOk);
    }
    void Add(IButton* button) {
        buttons[button->GetId()] = button;
        AddToRow(0, button);
    }
    IButton* Remember(IButton* button) {
        buttons[button->GetId()] = button;
        return button;
    }
    CanvasPoint At(const PenEvent& e) { return e.where ? Centre(buttons.at(e.where)) : e.point; }
    void Play(const std::vector<PenEvent>& events) {
        for (const PenEvent& e : events) {
            if (e.kind == 'H') {
                ASSERT_EQ(buttons.at(e.where)->SetState(kButtonStateHidden), kQelOk);
                continue;
            }
            const CanvasPoint p = e.kind == 'k' || e.kind == 'f' ? CanvasPoint{0, 0} : At(e);
            switch (e.kind) {
            case 'd':
                Down(p.x, p.y);
                break;
            case 'm':
                Move(p.x, p.y);
                break;
            case 'h':
                Hold(p.x, p.y);
                break;
            case 'u':
                Up(p.x, p.y);
                break;
            case 'k':
                Key(uint32_t(e.where));
                break;
            default:
                EXPECT_TRUE(timers.FireNext());
            }
        }
    }
    uint32_t StateOf(int32_t id) {
        uint32_t state = 99;
        EXPECT_EQ(buttons.at(id)->GetState(&state), kQelOk);
        return state;
    }
    std::map<int32_t, IButton*> buttons; // borrowed: the toolbar's rows and lists hold them
};

const CanvasPoint kAbove{17, 250}; // above the toolbar, outside every button
const CanvasPoint kElsewhere{120, 100};

struct GestureCase {
    const char* name;
    std::vector<PenEvent> events;
    std::vector<std::string> heard;
    std::map<int32_t, uint32_t> states; // button states afterwards
};

const GestureCase kGestures[] = {
    {"a tap clicks at the pen up", {{'d', 1}, {'u', 1}}, {"1:1"}, {{1, 0}}},
    {"lifted outside: no click", {{'d', 1}, {'m', 0, kAbove}, {'u', 0, kAbove}}, {}, {{1, 0}}},
    {"leaving and coming back keeps the press",
     {{'d', 1}, {'m', 0, kAbove}, {'m', 1}, {'u', 1}},
     {"1:1"},
     {{1, 0}}},
    {"a press outside the toolbar", {{'d', 0, kElsewhere}, {'m', 1}, {'u', 1}}, {}, {}},
    {"a disabled button never clicks", {{'d', 4}, {'u', 4}}, {}, {{4, 2}}},
    {"a hidden button ignores the pen", {{'H', 1}, {'d', 0, {17, 300}}, {'u', 0, {17, 300}}}, {}, {{1, 3}}},
    {"a toggle keeps its new state", {{'d', 3}, {'u', 3}}, {"1:3"}, {{3, 1}}},
    {"a toggle flips back", {{'d', 3}, {'u', 3}, {'d', 3}, {'u', 3}}, {"1:3", "1:3"}, {{3, 0}}},
    {"a slide-press button is pressed by a pen coming in",
     {{'d', 1}, {'m', 5}, {'u', 5}},
     {"1:5"},
     {{1, 0}, {5, 0}}},
    {"a slide press ends when the pen leaves", {{'d', 5}, {'m', 0, kAbove}, {'u', 0, kAbove}}, {}, {{5, 0}}},
    {"a slide press starts again when the pen returns",
     {{'d', 5}, {'m', 0, kAbove}, {'m', 5}, {'u', 5}},
     {"1:5"},
     {}},
    // A collapse click first asks the program to end keyboard mode.
    {"the collapse button collapses, then expands",
     {{'d', -2}, {'u', -2}, {'d', -2}, {'u', -2}},
     {"9", "4", "9", "5"},
     {}},
    {"a list opens at the pen up and an entry clicks after it closes",
     {{'d', 7}, {'u', 7}, {'d', 71}, {'u', 71}},
     {"7", "2", "8", "1:71"},
     {{71, 0}}},
    {"a tap outside closes the list and the rest of the gesture is ignored",
     {{'d', 7}, {'u', 7}, {'d', 0, kElsewhere}, {'m', 1}, {'u', 1}},
     {"7", "2", "8"},
     {{1, 0}}},
    {"a tap on the list button closes its list",
     {{'d', 7}, {'u', 7}, {'d', 7}, {'u', 7}},
     {"7", "2", "8"},
     {}},
    {"the entry must be lifted on: sliding off it chooses nothing",
     {{'d', 7}, {'u', 7}, {'d', 71}, {'m', 0, kElsewhere}, {'u', 0, kElsewhere}},
     {"7", "2"},
     {}},
};

TEST_F(ToolbarInputTest, GesturesGiveTheirMessagesInOrder) {
    for (const GestureCase& c : kGestures) {
        SCOPED_TRACE(c.name);
        StandardBar();
        program.Take();
        // Buttons inside the list are only placed while it is open: the table names them after the
        // list has opened, so the events are played one by one.
        for (const PenEvent& e : c.events)
            Play({e});
        EXPECT_EQ(program.Take(), c.heard);
        for (const auto& [id, state] : c.states)
            EXPECT_EQ(StateOf(id), state) << id;
        delete toolbar;
        toolbar = nullptr;
        buttons.clear();
        EXPECT_EQ(DButton::LiveCount(), liveAtStart);
    }
}

TEST_F(ToolbarInputTest, CollapseAndExpandReportTheirAreas) {
    StandardBar();
    const CanvasPoint c = Centre(buttons.at(kToolbarCollapseButtonId));
    Down(c.x, c.y);
    Up(c.x, c.y);
    uint32_t mode = 0;
    ASSERT_EQ(toolbar->GetMode(&mode), kQelOk);
    EXPECT_EQ(mode, kToolbarModeCollapsed);
    ASSERT_EQ(program.stateAreas.size(), 2u);
    EXPECT_EQ(program.stateAreas[0].height, 30) << "previous: the bounds";
    EXPECT_EQ(program.stateAreas[1].x, 224) << "new: the collapsed corner";
    EXPECT_EQ(program.stateAreas[1].y, 304);
    EXPECT_TRUE(Is(Pixel(screen, 100, 300), kToolbarWhite)) << "the old area was cleared";
    EXPECT_FALSE(buttons.at(1)->IsAttached());

    Down(c.x, c.y);
    Up(c.x, c.y);
    ASSERT_EQ(toolbar->GetMode(&mode), kQelOk);
    EXPECT_EQ(mode, kToolbarModeExpanded);
    ASSERT_EQ(program.stateAreas.size(), 4u);
    EXPECT_EQ(program.stateAreas[2].x, 224);
    EXPECT_EQ(program.stateAreas[3].height, 30);
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"9", "4", "9", "5"}));
}

TEST_F(ToolbarInputTest, PenDownInsideTheToolbarIsHandledEvenBetweenButtons) {
    StandardBar();
    EXPECT_EQ(Down(200, 295), 1);
    EXPECT_EQ(Up(200, 295), 1);
    EXPECT_EQ(Down(kElsewhere.x, kElsewhere.y), 0);
    EXPECT_EQ(Move(17, 300), 0) << "a gesture that began elsewhere is not followed";
    EXPECT_EQ(Up(17, 300), 0);
    EXPECT_TRUE(program.Take().empty());
}

TEST_F(ToolbarInputTest, ToolTipsFollowTheDelayThenAppearAtOnceUntilThePenIsLifted) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    StandardBar();
    program.Take();
    const std::vector<uint32_t> clean = Snapshot(screenRect);
    IButton* alpha = buttons.at(1);
    IButton* beta = buttons.at(2);

    Play({{'d', 1}, {'h', 1}});
    EXPECT_EQ(timers.startedDelays, (std::vector<uint32_t>{500}));
    EXPECT_FALSE(alpha->HasToolTip());
    Play({{'f', 0}});
    EXPECT_TRUE(alpha->HasToolTip());
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7"}));
    // The box ends 4 pixels above the button; inside its frame, left of the text, is its colour.
    EXPECT_TRUE(Is(Pixel(screen, 9, 287), Stored({0, 240, 235, 140})));
    EXPECT_TRUE(Is(Pixel(screen, 9, 288), kToolbarBlack));

    Play({{'m', 2}, {'h', 2}});
    EXPECT_FALSE(alpha->HasToolTip());
    EXPECT_TRUE(beta->HasToolTip()) << "the next tool tip of the gesture comes at once";
    EXPECT_EQ(timers.startedDelays.size(), 1u);
    EXPECT_TRUE(program.Take().empty()) << "still the same pop-up episode";

    Play({{'u', 2}});
    EXPECT_FALSE(beta->HasToolTip());
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"8"}));
    EXPECT_EQ(Snapshot(screenRect), clean) << "the screen under the tool tips came back";

    Play({{'d', 1}, {'h', 1}});
    EXPECT_EQ(timers.startedDelays, (std::vector<uint32_t>{500, 500}))
        << "the delay is back for the next gesture";
    Play({{'u', 1}});
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"1:1"}));
}

TEST_F(ToolbarInputTest, ListsInsideListsMakeOneEpisode) {
    MakeToolbar({0, 290, 240, 30});
    DListButton* outer = MakeListButton(8, 20, 20);
    DListButton* inner = MakeListButton(80, 20, 20);
    AddEntry(inner, MakeButton(801, 20, 20));
    AddEntry(inner, MakeButton(802, 20, 20));
    AddEntry(outer, MakeButton(81, 20, 20));
    AddEntry(outer, inner);
    AddToRow(0, outer);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    const std::vector<uint32_t> clean = Snapshot(screenRect);

    CanvasPoint p = Centre(outer);
    Down(p.x, p.y);
    Up(p.x, p.y);
    p = Centre(inner);
    Down(p.x, p.y);
    Up(p.x, p.y);
    ASSERT_TRUE(inner->IsOpen());
    EXPECT_EQ(toolbar->openLists.count, 2u);
    IButton* choice = nullptr;
    DButtonListMgr* items = nullptr;
    ASSERT_EQ(inner->GetItemManager(&items), kQelOk);
    ASSERT_EQ(items->GetButtonAt(1, &choice), kQelOk);
    p = Centre(choice);
    choice->Release();
    Down(p.x, p.y);
    Up(p.x, p.y);
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7", "2", "2", "8", "1:802"}));
    EXPECT_FALSE(outer->IsOpen());
    EXPECT_EQ(toolbar->openLists.count, 0u);
    EXPECT_EQ(Snapshot(screenRect), clean) << "both lists restored what was under them";
}

TEST_F(ToolbarInputTest, KeyboardModeMovesTheFocusAndAsksToLeaveAtTheEdges) {
    MakeToolbar({0, 260, 240, 60}, 2);
    for (int32_t id : {1, 2})
        AddToRow(0, Remember(MakeButton(id, 20, 20)));
    for (int32_t id : {9, 10})
        AddToRow(1, Remember(MakeButton(id, 20, 20)));
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    auto focused = [&] { return toolbar->focusedButton ? toolbar->focusedButton->GetId() : 0; };

    ASSERT_EQ(toolbar->EnterKeyboardMode(), kQelOk);
    EXPECT_EQ(toolbar->EnterKeyboardMode(), toolbarErrIllegalFunctionCalled);
    EXPECT_EQ(focused(), 1);
    EXPECT_TRUE(Is(Pixel(screen, 7, 263), kToolbarBlack)) << "the focus mark";
    struct Step {
        uint32_t key;
        int32_t focus;
        std::vector<std::string> heard;
    } steps[] = {
        {kToolbarKeyCodeNext, 2, {}},     {kToolbarKeyCodeAction, 2, {"1:2"}},
        {kToolbarKeyCodePrevious, 1, {}}, {kToolbarKeyCodePrevious, 1, {"9"}}, // before the first button
        {kToolbarKeyCodeDown, 9, {}},     {kToolbarKeyCodeDown, 9, {}},        // the bottom row: nothing
        {kToolbarKeyCodeNext, 10, {}},    {kToolbarKeyCodeNext, 10, {}},       // past the last: nothing
        {kToolbarKeyCodeUp, 2, {}},       {kToolbarKeyCodeUp, 2, {"9"}},       // above the top row
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(Key(s.key), 1);
        EXPECT_EQ(focused(), s.focus);
        EXPECT_EQ(program.Take(), s.heard);
    }
    Down(17, 270);
    Up(17, 270);
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"9", "1:1"})) << "a tap asks to leave keyboard mode";
    ASSERT_EQ(toolbar->LeaveKeyboardMode(), kQelOk);
    EXPECT_EQ(toolbar->LeaveKeyboardMode(), toolbarErrIllegalFunctionCalled);
    EXPECT_EQ(focused(), 0);
    EXPECT_FALSE(buttons.at(2)->HasFocus());
}

TEST_F(ToolbarInputTest, TheKeypadOpensAListMovesThroughItAndChooses) {
    StandardBar();
    program.Take();
    ASSERT_EQ(toolbar->EnterKeyboardModeAt(7), kQelOk);
    auto* list = static_cast<DListButton*>(buttons.at(7));
    EXPECT_EQ(Key(kToolbarKeyCodeAction), 1);
    ASSERT_TRUE(list->IsOpen());
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7", "2"}));
    EXPECT_EQ(Key(kToolbarKeyCodeUp), 1);
    EXPECT_EQ(list->selectedIndex, 0u) << "up from the first entry stays";
    EXPECT_EQ(Key(kToolbarKeyCodeDown), 1);
    EXPECT_EQ(Key(kToolbarKeyCodeDown), 1);
    EXPECT_EQ(list->selectedIndex, 1u) << "down from the last entry stays";
    EXPECT_EQ(Key(kToolbarKeyCodeAction), 1);
    EXPECT_FALSE(list->IsOpen());
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"8", "1:72"}));
    ASSERT_EQ(toolbar->LeaveKeyboardMode(), kQelOk);
}

TEST_F(ToolbarInputTest, WithoutKeyboardModeKeysGoToTheOpenList) {
    StandardBar();
    CanvasPoint p = Centre(buttons.at(7));
    Down(p.x, p.y);
    Up(p.x, p.y);
    program.Take();
    EXPECT_EQ(Key(kToolbarKeyCodeDown), 1);
    EXPECT_EQ(Key(kToolbarKeyCodeNext), 1) << "left and right close the lists";
    EXPECT_FALSE(static_cast<DListButton*>(buttons.at(7))->IsOpen());
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"8"}));
    EXPECT_EQ(Key(kToolbarKeyCodeDown), 0) << "nothing open, nothing taken";
}

} // namespace
