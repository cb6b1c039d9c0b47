// Vistrel's keys and text entry in-process: the window-free key rules in tables (repeat counts and drag
// steps, the input method's own keys, the GB scroll rule, the full-screen keys per kind of device), and the
// main window over a copy of a real deck: characters typed into the outline through the hidden field, the
// field's context of 25 characters, halves of a character above U+FFFF, the selection-mode toggle, the
// program's own key repeat, the three composition messages, the field's input modes, the GB input method's
// scroll, leaving full screen by key, and a failure under a message box that a key opened.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "appshell/tests/ShellTestSupport.h"
#include "foundation/io/VFile.h"
#include "slides/app/VistrelKeyRules.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DImeCompositionHelper.h"
#include "slides/app/controller/DPresDocController.h"
#include "wince/Controls.h"
#include "wince/Files.h"
#include "wince/Input.h"
#include "wince/Memory.h"
#include "wince/ResourceProgram.h"
#include "wince/ShellServices.h"
#include "wince/testing/TestSupport.h"
#include "appshell/caret/DCursor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// ---- The window-free rules ----

TEST(VistrelKeyRules, RepeatCountsAndDragSteps) {
    struct Row {
        LPARAM lParam;
        uint32_t count;
        int32_t step;
    };
    // A key held down: the first message is fresh, every later one carries bit 30.
    const LPARAM held = LPARAM(1u << 30) | 1;
    const std::vector<Row> rows = {
        {1, 0, 0},     {held, 1, 6},  {held, 2, 6},  {held, 3, 12}, {held, 4, 12}, {held, 5, 18},
        {held, 6, 18}, {held, 7, 26}, {held, 8, 26}, {1, 0, 0},     {held, 1, 6},
    };
    uint32_t count = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        count = VistrelNextRepeatCount(count, rows[i].lParam);
        EXPECT_EQ(count, rows[i].count) << "row " << i;
        EXPECT_EQ(VistrelDragStep(count), rows[i].step) << "row " << i;
    }
    EXPECT_EQ(VistrelDragStep(1000), 26);
}

TEST(VistrelKeyRules, ArrowsDragTheViewAgainstTheirDirection) {
    struct Row {
        WPARAM key;
        uint32_t direction;
        int32_t x, y;
    };
    const std::vector<Row> rows = {
        {VK_UP, 0, 100, 112}, {VK_DOWN, 1, 100, 88}, {VK_LEFT, 2, 112, 100}, {VK_RIGHT, 3, 88, 100},
        {VK_RETURN, kVistrelNoDirection, 100, 100}, {'A', kVistrelNoDirection, 100, 100},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(VistrelArrowDirection(r.key), r.direction) << r.key;
        int32_t x = 100, y = 100;
        VistrelDragPoint(VistrelArrowDirection(r.key), 12, &x, &y);
        EXPECT_EQ(x, r.x) << r.key;
        EXPECT_EQ(y, r.y) << r.key;
    }
}

TEST(VistrelKeyRules, TheGbInputMethodKeepsTheCaret120PixelsAboveTheBottom) {
    struct KeyRow {
        WPARAM key;
        LPARAM lParam;
        bool modifier;
        bool scrolls;
    };
    const std::vector<KeyRow> keys = {
        {'A', 1, false, true},          {'7', 1, false, true},         {VK_BACK, 1, false, true},
        {VK_RETURN, 1, false, false},   {VK_SPACE, 1, false, false},   {VK_SHIFT, 1, true, false},
        {VK_UP, 1, false, false},       {VK_RIGHT, 1, false, false},   {229, 0xD00001, false, false},
        {229, 0xD10001, false, false},  {229, 1, false, true},         {145, 0x510001, false, false},
        {145, 1, false, true},          {146, 1, false, false},        {147, 1, false, false},
        {148, 1, false, false},         {148, 0x510001, false, true},  {149, 1, false, true},
    };
    for (const KeyRow& k : keys)
        EXPECT_EQ(VistrelGbKeyScrolls(k.key, k.lParam, k.modifier), k.scrolls) << k.key << " " << k.lParam;
    struct DistanceRow {
        int32_t caretTop, bottom, distance;
    };
    const std::vector<DistanceRow> distances = {
        {100, 300, 0}, {180, 300, 0}, {181, 300, 1}, {250, 300, 70}, {300, 300, 120}, {0, 50, 70},
        {0x7FFFFFF0, 0, 0x7FFFFFFF},
    };
    for (const DistanceRow& d : distances)
        EXPECT_EQ(VistrelGbScrollDistance(d.caretTop, d.bottom), d.distance) << d.caretTop << " " << d.bottom;
}

TEST(VistrelKeyRules, FullScreenKeysPerKindOfDevice) {
    struct Row {
        int kind;
        WPARAM key;
        bool slideView, timedShow, leaves;
    };
    const std::vector<Row> rows = {
        // Kinds 2 and 3: Escape always, F1/F2 in the slide view, the input method's key elsewhere.
        {2, VK_ESCAPE, true, false, true},   {2, VK_ESCAPE, false, false, true}, {2, VK_F1, true, false, true},
        {2, VK_F2, true, false, true},       {2, VK_F1, false, false, false},    {2, 229, false, false, true},
        {2, 229, true, false, false},        {3, VK_F2, false, false, false},    {3, 229, false, false, true},
        {3, VK_RETURN, true, true, false},
        // Any other device: Escape, F1 and F2 always; Enter only during a timed show.
        {0, VK_ESCAPE, false, false, true},  {0, VK_F1, false, false, true},     {0, VK_F2, true, false, true},
        {0, VK_RETURN, true, false, false},  {0, VK_RETURN, true, true, true},   {1, VK_RETURN, false, true, true},
        {4, 229, false, false, false},       {5, 'A', true, true, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VistrelKeyLeavesFullScreen(r.kind, r.key, r.slideView, r.timedShow), r.leaves)
            << "kind " << r.kind << " key " << r.key << (r.slideView ? " slide" : " text")
            << (r.timedShow ? " show" : "");
}

// ---- The main window over a deck ----

// What the key handling asks of the device, set by each test.
struct FakeKeys {
    bool returnIsSystemKey = false;
    bool arrowsAreSystemKeys = false;
    int heldChecks = 0; // how many times the held test may still answer yes
    std::vector<DWORD> pauses;
};
FakeKeys gFake;

bool FakeIsSystemKey(WPARAM key, LPARAM) {
    if (key == VK_RETURN)
        return gFake.returnIsSystemKey;
    return gFake.arrowsAreSystemKeys && VistrelArrowDirection(key) != kVistrelNoDirection;
}
bool FakeIsModifierKey(UINT key) { return key == VK_SHIFT; }
bool FakeIsKeyHeld(int) {
    if (gFake.heldChecks <= 0)
        return false;
    --gFake.heldChecks;
    return true;
}
void FakePause(DWORD ms) { gFake.pauses.push_back(ms); }

class VistrelKeysWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gFake = FakeKeys{};
        const VistrelKeyDevice fake{FakeIsSystemKey, FakeIsModifierKey, FakeIsKeyHeld, FakePause};
        VistrelSetKeyDevice(&fake);
        (void)WinceSetResourceProgram(kVistrelClassName);
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        std::string bytes;
        if (CorpusPath("ole2/ppt/SampleShow.ppt").empty() || !ReadHostFile(CorpusPath("ole2/ppt/SampleShow.ppt"), bytes))
            GTEST_SKIP() << "no corpus";
        ASSERT_TRUE(WriteHostFile(device_.Root() + "/SampleShow.ppt", bytes));
        VistrelRegisterClass(nullptr, kVistrelClassName);
        view_ = new DVistrelMainView();
        view_->InitAppState(nullptr, mui_);
        libraryFolder_ = WinceDevicePath(BinaryDir() + "/bin") + u"\\";
        view_->objects.libraryFolder = libraryFolder_.c_str();
        window_ = CreateWindowExW(0, kVistrelClassName, kVistrelCaption, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShellAnswerBoxes(window_, std::vector<UINT>(8, VK_RETURN));
        ShellPumpMessages();
        ASSERT_EQ(AppShellSetFileToOpen(kAppShellVistrelKey, u"\\SampleShow.ppt"), 0u);
        SendMessageW(window_, VistrelMsgOpenFile(), 0, 0);
        ShellPumpMessages();
        ASSERT_TRUE(view_->IsDocumentOpen());
        ASSERT_NE(view_->textEntry, nullptr);
    }
    void TearDown() override {
        ShellStopAnswering();
        for (const ShellBoxSeen& box : gShellBoxesSeen)
            ADD_FAILURE() << "message box " << box.caption << ": " << box.text;
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
        ShellPumpMessages();
        delete view_;
        UnregisterClassW(kVistrelClassName, nullptr);
        if (mui_)
            FreeLibrary(mui_);
        VistrelSetKeyDevice(nullptr);
        WinceSetOemInfo(u"");
        AppShellResetDeviceKind();
    }

    void ToView(uint32_t code) {
        ASSERT_EQ(view_->SwitchView(0, int32_t(code)), kQelOk);
        ShellPumpMessages();
        uint32_t now = 0;
        ASSERT_EQ(view_->controller->GetCurrentViewCode(&now), kQelOk);
        ASSERT_EQ(now, code);
    }
    IModel* Model() { return view_->controller->GetModel(); }
    void Select(uint16_t slide, uint16_t text, uint32_t anchor, uint32_t active) {
        const PresSelection s{slide, text, anchor, slide, text, active};
        ASSERT_EQ(Model()->SetSelection(&s), kQelOk);
    }
    PresSelection Selection() {
        PresSelection s{};
        EXPECT_EQ(Model()->GetSelection(&s), kQelOk);
        return s;
    }
    std::u16string Text(uint16_t slide, uint16_t text) {
        uint32_t id = 0, length = 0;
        ISlide* s = nullptr;
        uint16_t* characters = nullptr;
        std::u16string out = u"<none>";
        if (Model()->GetSlideId(slide, &id, 0) == kQelOk && Model()->GetSlide(id, &s) == kQelOk &&
            (text == kPresNotesText ? s->GetNotesText(&characters, &length) : s->GetText(text, &characters, &length)) ==
                kQelOk)
            out.assign(reinterpret_cast<const char16_t*>(characters), length);
        std::free(characters);
        if (s)
            (void)s->Release();
        return out;
    }
    std::u16string Field() {
        WCHAR buffer[200] = {};
        const int n = GetWindowTextW(view_->textEntry, buffer, 200);
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n > 0 ? n : 0));
    }
    DWORD FieldSelection() { return DWORD(SendMessageW(view_->textEntry, EM_GETSEL, 0, 0)); }
    void Char(WCHAR c) { SendMessageW(view_->textEntry, WM_CHAR, c, 1); }
    void Type(const std::u16string& text) {
        for (char16_t c : text)
            Char(WCHAR(c));
    }

    TestDevice device_;
    std::u16string libraryFolder_;
    HMODULE mui_ = nullptr;
    DVistrelMainView* view_ = nullptr;
    HWND window_ = nullptr;
};

// Characters typed into the field go into the outline at the caret; the field then holds at most 25
// characters before the caret with its own caret at their end.
TEST_F(VistrelKeysWindowTest, TypedCharactersGoInAndTheFieldHoldsTheTextBeforeTheCaret) {
    ToView(kVistrelViewOutline);
    const std::u16string title = Text(0, 0);
    ASSERT_GT(title.size(), 0u);
    Select(0, 0, 0, 0);
    Type(u"Hello ");
    EXPECT_EQ(Text(0, 0), u"Hello " + title);
    EXPECT_EQ(Field(), u"Hello ");
    EXPECT_EQ(FieldSelection(), DWORD(MAKELONG(6, 6)));
    Type(u"there, a longer line of words");
    const std::u16string typed = u"Hello there, a longer line of words";
    EXPECT_EQ(Text(0, 0), typed + title);
    EXPECT_EQ(Field(), typed.substr(typed.size() - 25));
    EXPECT_EQ(FieldSelection(), DWORD(MAKELONG(25, 25)));
    // Backspace goes to the controller; the field follows.
    Char(8);
    EXPECT_EQ(Text(0, 0), typed.substr(0, typed.size() - 1) + title);
    EXPECT_EQ(Field(), typed.substr(typed.size() - 26, 25));
    // Control characters other than Backspace and Enter type nothing.
    Char(7);
    EXPECT_EQ(Text(0, 0), typed.substr(0, typed.size() - 1) + title);
}

// Enter in a title gives a line break, in a body a new paragraph; the field shows either as a space.
TEST_F(VistrelKeysWindowTest, EnterBreaksTheLineInATitleAndTheParagraphInABody) {
    ToView(kVistrelViewOutline);
    Select(0, 0, 0, 0);
    Type(u"ab");
    Char(13);
    Type(u"c");
    EXPECT_EQ(Text(0, 0).substr(0, 4), std::u16string(u"ab\x000B" u"c"));
    EXPECT_EQ(Field(), u"ab c");
}

// A character above U+FFFF arrives as two messages: it goes in whole; a half without its partner becomes
// U+FFFD and the character after it is kept.
TEST_F(VistrelKeysWindowTest, HalvesOfACharacterAreJoinedAndALoneHalfIsReplaced) {
    ToView(kVistrelViewOutline);
    const std::u16string title = Text(0, 0);
    Select(0, 0, 0, 0);
    Char(0xD83D);
    EXPECT_EQ(Text(0, 0), title) << "the first half waits";
    Char(0xDE00);
    EXPECT_EQ(Text(0, 0), std::u16string(u"\xD83D\xDE00") + title);
    Char(0xD83C);
    Char(u'x');
    EXPECT_EQ(Text(0, 0), std::u16string(u"\xD83D\xDE00\xFFFD" u"x") + title);
    Char(0xDF89);
    EXPECT_EQ(Text(0, 0), std::u16string(u"\xD83D\xDE00\xFFFD" u"x\xFFFD") + title);
}

// The action key (Enter as a system key) sets the selection mode; arrows then extend; pressed again with a
// selection it collapses to the left end. Command 32780 toggles the same way.
TEST_F(VistrelKeysWindowTest, TheSelectionModeExtendsAndCollapsesToTheLeftEnd) {
    ToView(kVistrelViewOutline);
    gFake.returnIsSystemKey = true;
    Select(0, 0, 2, 2);
    Char(13);
    EXPECT_EQ(view_->selectionMode, 1);
    for (int i = 0; i < 3; ++i) {
        SendMessageW(view_->textEntry, WM_KEYDOWN, VK_RIGHT, 1);
        SendMessageW(view_->textEntry, WM_KEYUP, VK_RIGHT, LPARAM(0xC0000001u));
    }
    PresSelection s = Selection();
    EXPECT_EQ(s.anchorPosition, 2u);
    EXPECT_EQ(s.activePosition, 5u);
    Char(13);
    EXPECT_EQ(view_->selectionMode, 0);
    s = Selection();
    EXPECT_EQ(s.anchorPosition, 2u);
    EXPECT_EQ(s.activePosition, 2u);

    // The menu's command toggles the same way.
    Select(0, 0, 1, 6);
    uint8_t consumed = 0;
    ASSERT_EQ(view_->OnCommand(window_, 32780, &consumed), kQelOk);
    EXPECT_EQ(view_->selectionMode, 1);
    s = Selection();
    EXPECT_EQ(s.activePosition, 6u) << "setting the mode moves nothing";
    ASSERT_EQ(view_->OnCommand(window_, 32780, &consumed), kQelOk);
    EXPECT_EQ(view_->selectionMode, 0);
    s = Selection();
    EXPECT_EQ(s.anchorPosition, 1u);
    EXPECT_EQ(s.activePosition, 1u);
    // With nothing selected the second press only ends the mode.
    Select(0, 0, 4, 4);
    ASSERT_EQ(view_->OnCommand(window_, 32780, &consumed), kQelOk);
    ASSERT_EQ(view_->OnCommand(window_, 32780, &consumed), kQelOk);
    s = Selection();
    EXPECT_EQ(s.anchorPosition, 4u);
    EXPECT_EQ(s.activePosition, 4u);
    // Copy and cut end the mode whatever it was.
    ASSERT_EQ(view_->ToggleSelectionMode(1), kQelOk);
    EXPECT_EQ(view_->selectionMode, 0);
}

// In the slide view an arrow goes to navigation. A held key posts its own repeat after a 50 ms pause, with
// bit 30 set; the repeat count climbs with each one. Not held, nothing is posted.
TEST_F(VistrelKeysWindowTest, AHeldArrowRepeatsAtTheProgramsOwnPace) {
    MSG m{};
    while (PeekMessageW(&m, window_, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    }
    uint8_t consumed = 0;
    gFake.heldChecks = 2;
    ASSERT_EQ(view_->OnKeyDown(VK_DOWN, 1, &consumed), kQelOk);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(view_->keyRepeat, 0u);
    EXPECT_EQ(gFake.pauses, std::vector<DWORD>{50});
    ASSERT_TRUE(PeekMessageW(&m, window_, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, WPARAM(VK_DOWN));
    EXPECT_NE(uint32_t(m.lParam) & (1u << 30), 0u);
    for (uint32_t i = 1; i <= 8; ++i) {
        ASSERT_EQ(view_->OnKeyDown(VK_DOWN, m.lParam, &consumed), kQelOk);
        EXPECT_EQ(view_->keyRepeat, i);
    }
    EXPECT_FALSE(PeekMessageW(&m, window_, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) << "the key was let go";
    // A key that is no arrow is not navigation's.
    ASSERT_EQ(view_->OnKeyDown('A', 1, &consumed), kQelOk);
    EXPECT_EQ(consumed, 0);
}

// The field's three composition messages: the composed word goes in and stays selected, each new state
// replacing it; the end takes it out again (the final characters come as ordinary ones). With predictive
// text off the messages change nothing.
TEST_F(VistrelKeysWindowTest, CompositionMessagesPutTheWordInAndTakeItOut) {
    ToView(kVistrelViewOutline);
    const std::u16string title = Text(0, 0);
    Select(0, 0, 0, 0);
    Type(u"ab ");
    SetFocus(view_->textEntry);
    WinceInputComposition(u"n");
    ShellPumpMessages();
    WinceInputComposition(u"ni");
    ShellPumpMessages();
    EXPECT_EQ(Text(0, 0), u"ab ni" + title);
    PresSelection s = Selection();
    EXPECT_EQ(s.anchorPosition, 3u);
    EXPECT_EQ(s.activePosition, 5u);
    WinceInputEndComposition();
    ShellPumpMessages();
    EXPECT_EQ(Text(0, 0).substr(0, 3), u"ab ");
    EXPECT_EQ(view_->composition, nullptr);
    EXPECT_EQ(Field(), u"");

    view_->predictiveText = 1; // "DoNotDoPredictiveText"
    const std::u16string before = Text(0, 0);
    const LRESULT start = SendMessageW(view_->textEntry, WM_IME_STARTCOMPOSITION, 0, 0);
    WinceInputComposition(u"zz");
    ShellPumpMessages();
    WinceInputEndComposition();
    ShellPumpMessages();
    EXPECT_EQ(start, 0);
    EXPECT_EQ(Text(0, 0), before);
}

// Leaving full screen by a key's release: F1 on an ordinary device; on a kind 2 device F1 in the outline
// does not, the input method's key does.
TEST_F(VistrelKeysWindowTest, KeysLeaveFullScreenAsTheDeviceWants) {
    uint8_t consumed = 0;
    ASSERT_EQ(view_->OnCommand(window_, 32784, &consumed), kQelOk);
    ASSERT_EQ(view_->fullScreen, 1);
    ASSERT_EQ(view_->OnKeyUp(VK_RETURN, 0, &consumed), kQelOk);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(view_->fullScreen, 1) << "Enter only during a timed show";
    ASSERT_EQ(view_->OnKeyUp(VK_F1, 0, &consumed), kQelOk);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(view_->fullScreen, 0);

    WinceSetOemInfo(u"T-Mobile Dash");
    AppShellResetDeviceKind();
    ASSERT_EQ(AppShellGetDeviceKind(), 2);
    ToView(kVistrelViewOutline);
    ASSERT_EQ(view_->OnCommand(window_, 32784, &consumed), kQelOk);
    ASSERT_EQ(view_->fullScreen, 1);
    ASSERT_EQ(view_->OnKeyUp(VK_F1, 0, &consumed), kQelOk);
    EXPECT_EQ(view_->fullScreen, 1);
    SendMessageW(view_->textEntry, WM_KEYUP, 229, LPARAM(0xC0000001u));
    EXPECT_EQ(view_->fullScreen, 0);
}

// The field keeps its input mode across a loss of focus: in portrait the mode it had is saved and set
// again; on a kind 2 device in landscape only whether bit 0 was set survives (1, or none).
TEST_F(VistrelKeysWindowTest, TheFieldsInputModeIsSavedAndSetAgain) {
    ToView(kVistrelViewOutline);
    HWND field = view_->textEntry;
    auto mode = [&] { return int32_t(SendMessageW(field, EM_GETINPUTMODE, 0, 1)); };
    view_->orientation = 2;
    SendMessageW(field, EM_SETINPUTMODE, 0, 3);
    SendMessageW(field, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(view_->portraitInputMode, 3);
    SendMessageW(field, EM_SETINPUTMODE, 0, 1);
    SendMessageW(field, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(mode(), 3);

    WinceSetOemInfo(u"T-Mobile Dash");
    AppShellResetDeviceKind();
    view_->orientation = 1;
    struct Row {
        int32_t before;
        int32_t saved;
        int32_t after; // the mode once the focus is back, the field set to 2 meanwhile
    };
    const std::vector<Row> rows = {{5, 1, 1}, {4, -1, 2}};
    for (const Row& r : rows) {
        SendMessageW(field, EM_SETINPUTMODE, 0, r.before);
        SendMessageW(field, WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(view_->savedInputMode, r.saved) << r.before;
        SendMessageW(field, EM_SETINPUTMODE, 0, 2);
        SendMessageW(field, WM_SETFOCUS, 0, 0);
        EXPECT_EQ(mode(), r.after) << r.before;
    }
}

// In a text view an arrow moves the caret; an arrow the device names a system key pages the view instead,
// leaves the caret where it was and never repeats on its own.
TEST_F(VistrelKeysWindowTest, SystemArrowsPageAndPlainArrowsMoveTheCaret) {
    ToView(kVistrelViewOutline);
    Select(0, 0, 2, 2);
    gFake.heldChecks = 5;
    gFake.arrowsAreSystemKeys = true;
    uint8_t consumed = 0;
    ASSERT_EQ(view_->OnKeyDown(VK_RIGHT, 1, &consumed), kQelOk);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(Selection().activePosition, 2u);
    EXPECT_TRUE(gFake.pauses.empty());
    gFake.arrowsAreSystemKeys = false;
    ASSERT_EQ(view_->OnKeyDown(VK_RIGHT, 1, &consumed), kQelOk);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(Selection().activePosition, 3u);
    EXPECT_EQ(view_->keySwallowed, 1);
    EXPECT_TRUE(gFake.pauses.empty()) << "caret moves take the device's own repeat";
    // Shift held: the move extends.
    view_->modifierHeld = 1;
    ASSERT_EQ(view_->OnKeyDown(VK_RIGHT, 1, &consumed), kQelOk);
    EXPECT_EQ(Selection().anchorPosition, 3u);
    EXPECT_EQ(Selection().activePosition, 4u);
}

// With a GB input method a key that types scrolls the view first when the caret's top lies less than 120
// pixels above the window's bottom; the key itself is left to the field. Arrows never scroll so.
TEST_F(VistrelKeysWindowTest, AGbInputMethodScrollsTheCaretClearOfTheBottom) {
    ToView(kVistrelViewOutline);
    view_->gbInput = 1;
    auto caretTop = [&] {
        DCursor* caret = nullptr;
        CanvasRect r{};
        if (view_->controller->GetCaret(&caret) == kQelOk && caret)
            caret->GetRect(&r);
        return r.y;
    };
    RECT client{};
    GetClientRect(window_, &client);
    // Down the outline until the caret stands near the bottom.
    bool found = false;
    for (uint16_t line = 0; line < 40 && !found; ++line) {
        uint8_t consumed = 0;
        ASSERT_EQ(view_->OnKeyDown(VK_DOWN, 1, &consumed), kQelOk);
        ShellPumpMessages();
        found = caretTop() + kVistrelGbCaretRoom > client.bottom;
    }
    ASSERT_TRUE(found) << "the caret never came near the bottom";
    const int32_t before = caretTop();
    uint8_t consumed = 1;
    ASSERT_EQ(view_->OnKeyDown('A', 1, &consumed), kQelOk);
    ShellPumpMessages();
    EXPECT_EQ(consumed, 0);
    EXPECT_LT(caretTop(), before);
    EXPECT_LE(caretTop() + kVistrelGbCaretRoom, client.bottom + 1);
    // Enter is no such key.
    const int32_t now = caretTop();
    ASSERT_EQ(view_->OnKeyDown(VK_RETURN, 1, &consumed), kQelOk);
    EXPECT_EQ(caretTop(), now);
}

// The views' composition notice (key 2002, kind 16): with a composite input method it fills the field from
// the caret, otherwise it empties the field; while the model is busy it is ignored.
TEST_F(VistrelKeysWindowTest, TheCompositionNoticeRefreshesOrEmptiesTheField) {
    ToView(kVistrelViewOutline);
    const std::u16string title = Text(0, 0);
    Select(0, 0, 5, 5);
    DMessage notice(16);
    struct Row {
        uint8_t composite, busy;
        std::u16string field;
    };
    const std::vector<Row> rows = {
        {1, 0, title.substr(0, 5)}, {1, 1, u"stale"}, {0, 1, u"stale"}, {0, 0, u""},
    };
    for (const Row& r : rows) {
        SetWindowTextW(view_->textEntry, u"stale");
        view_->compositeInput = r.composite;
        view_->modelBusy = r.busy;
        EXPECT_EQ(view_->ReceiveMessage(kVistrelCompositionKey, &notice), kQelOk);
        EXPECT_EQ(Field(), r.field) << int(r.composite) << int(r.busy);
    }
    view_->modelBusy = 0;
}

// The menu opening on a kind 2 device cancels an open composition: the field is disabled and enabled again
// and keeps the focus; characters that arrive while it is blocked type nothing.
TEST_F(VistrelKeysWindowTest, TheMenuCancelsAnOpenCompositionAndBlockedCharactersTypeNothing) {
    ToView(kVistrelViewOutline);
    const std::u16string title = Text(0, 0);
    Select(0, 0, 0, 0);
    view_->charactersBlocked = 1;
    Char(u'x');
    EXPECT_EQ(Text(0, 0), title);
    view_->charactersBlocked = 0;

    WinceSetOemInfo(u"T-Mobile Dash");
    AppShellResetDeviceKind();
    SetFocus(view_->textEntry);
    WinceInputComposition(u"ka");
    ShellPumpMessages();
    ASSERT_NE(view_->composition, nullptr);
    ASSERT_TRUE(view_->composition->IsComposing());
    view_->CancelComposition();
    EXPECT_EQ(view_->charactersBlocked, 0);
    EXPECT_TRUE(IsWindowEnabled(view_->textEntry));
    EXPECT_EQ(GetFocus(), view_->textEntry);
    WinceInputEndComposition();
    ShellPumpMessages();
    EXPECT_EQ(Text(0, 0), title) << "the provisional word is taken out again";
}


// Under the model's "cannot be edited" notice, opened by a character typed on a whole slide, the box's loop
// delivers more: a character into the title and the typing pause, whose write to the work files fails. The
// failure's message shows, but the program closes only once the key handler under the notice has returned:
// closing at once freed the controller, the model and the resources still showing the notice.
struct NestedFailure {
    HWND owner = nullptr;
    HWND field = nullptr;
    IModel* model = nullptr;
    std::vector<HWND> boxes;
    std::vector<ShellBoxSeen> seen;
};
NestedFailure gNested;

void CALLBACK AnswerWithANestedFailure(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = GetActiveWindow();
    if (!box || box == gNested.owner || !IsWindowVisible(box))
        return;
    for (HWND b : gNested.boxes)
        if (b == box)
            return;
    gNested.boxes.push_back(box);
    gNested.seen.push_back(ShellReadBox(box));
    if (gNested.boxes.size() == 1) {
        const PresSelection title{0, 0, 0, 0, 0, 0};
        (void)gNested.model->SetSelection(&title);
        WinceInjectWriteFailure(1, EIO, true);
        SendMessageW(gNested.field, WM_CHAR, u'y', 1);
        SendMessageW(gNested.owner, WM_TIMER, kVistrelTypingTimer, 0);
    } else {
        WinceInjectWriteFailure(0, 0); // the failure's message is up: the rest may write again
    }
    PostMessageW(box, WM_CLOSE, 0, 0);
}

TEST_F(VistrelKeysWindowTest, AFailureUnderTheModelsNoticeClosesOnlyAfterTheKeyReturned) {
    ToView(kVistrelViewOutline);
    ShellStopAnswering();
    ShellPumpMessages();
    Select(0, kPresWholeSlide, 0, 0); // a whole slide takes no text: the model says so in a message
    gNested = NestedFailure{window_, view_->textEntry, Model(), {}, {}};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, AnswerWithANestedFailure);
    Char(u'x');
    EXPECT_EQ(view_->fatal, 1);
    EXPECT_TRUE(IsWindow(window_)) << "closed under the key handler";
    ShellPumpMessages();
    KillTimer(nullptr, timer);
    WinceInjectWriteFailure(0, 0);
    ASSERT_EQ(gNested.seen.size(), 2u);
    EXPECT_NE(gNested.seen[0].text.find("cannot be edited"), std::string::npos) << gNested.seen[0].text;
    EXPECT_EQ(gNested.seen[1].caption, "Error") << gNested.seen[1].text;
    EXPECT_FALSE(IsWindow(window_)) << "the failure ends the program";
    EXPECT_EQ(view_->controller, nullptr);
    DWORD occurred = 0;
    EXPECT_EQ(AppShellGetErrorOccurred(kAppShellVistrelKey, &occurred), 0u);
    EXPECT_EQ(occurred, 1u);
}

} // namespace

}  // namespace vistrel
