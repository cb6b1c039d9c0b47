// Vistrel's toolbar in-process: the images by row and icon width, what a click on each button does, and
// the real toolbar of the main window over a deck: its buttons per view, document and full screen, the
// toolbar's own button taking the program into full screen and out again, clicks reaching the views and the
// zoom, button 11 following unsaved changes, and the toolbar's pop-up notices.
#include "slides/app/DVistrelMainView.h"
#include "slides/app/VistrelToolbar.h"

#include "appshell/AppShellSettings.h"
#include "appshell/tests/ShellTestSupport.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "foundation/text/VString.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/blocks/DViewBlock.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vistrel {

namespace {

constexpr uint32_t kNo = kVistrelToolbarNoImage;

// ---- Images ----

// Row by row, the small set up to an icon width of 55 pixels and the large one from 56; every picture
// named is one of the program's bitmaps, each used once.
TEST(VistrelToolbarImages, IconWidth55TakesTheSmallSetAnd56TheLarge) {
    struct Row {
        uint32_t row;
        uint32_t small[3];
        uint32_t large[3];
    };
    const std::vector<Row> rows = {
        {0, {168, 167, kNo}, {215, 214, kNo}},   {1, {147, 146, kNo}, {189, 188, kNo}},
        {2, {149, 148, kNo}, {191, 190, kNo}},   {3, {155, 154, 180}, {203, 201, 202}},
        {4, {153, 152, kNo}, {197, 196, kNo}},   {5, {143, 142, kNo}, {184, 183, kNo}},
        {6, {164, 163, 177}, {210, 208, 209}},   {7, {145, 144, 176}, {187, 185, 186}},
        {8, {170, 169, kNo}, {217, 216, kNo}},   {9, {151, 150, kNo}, {193, 192, kNo}},
        {10, {174, 173, 179}, {213, 211, 212}},  {11, {166, 165, 178}, {222, 220, 221}},
        {12, {kNo, kNo, kNo}, {kNo, kNo, kNo}},  {13, {172, 171, kNo}, {219, 218, kNo}},
        {14, {162, 161, kNo}, {207, 206, kNo}},  {15, {160, 159, kNo}, {205, 204, kNo}},
        {16, {141, 175, kNo}, {182, 223, kNo}},  {17, {137, 136, kNo}, {195, 194, kNo}},
        {18, {135, 139, kNo}, {200, 199, kNo}},  {19, {138, kNo, kNo}, {198, kNo, kNo}},
    };
    ASSERT_EQ(rows.size(), size_t(kVistrelToolbarRows));
    std::set<uint32_t> seen;
    for (const Row& r : rows)
        for (uint32_t state = 0; state < 3; ++state) {
            EXPECT_EQ(VistrelToolbarImage(r.row, state, 55), r.small[state]) << r.row << "/" << state;
            EXPECT_EQ(VistrelToolbarImage(r.row, state, 0), r.small[state]) << r.row << "/" << state;
            EXPECT_EQ(VistrelToolbarImage(r.row, state, 56), r.large[state]) << r.row << "/" << state;
            EXPECT_EQ(VistrelToolbarImage(r.row, state, 64), r.large[state]) << r.row << "/" << state;
            for (uint32_t id : {r.small[state], r.large[state]}) {
                if (id == kNo)
                    continue;
                EXPECT_TRUE(seen.insert(id).second) << id << " used twice";
                EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), RT_BITMAP), nullptr)
                    << "bitmap " << id;
            }
        }
    // Bitmaps 135 to 223, some numbers unused between the sets.
    EXPECT_EQ(*seen.begin(), 135u);
    EXPECT_EQ(*seen.rbegin(), 223u);
    // Outside the table: no picture.
    for (auto [row, state] : {std::pair{20u, 0u}, std::pair{0u, 3u}, std::pair{0xFFFFFFFFu, 0u}})
        EXPECT_EQ(VistrelToolbarImage(row, state, 56), kNo) << row << "/" << state;
}

// ---- Clicks ----

TEST(VistrelToolbarActions, EachButtonCarriesItsCommandViewOrZoom) {
    using A = VistrelToolbarAction;
    struct Row {
        int32_t id;
        A::Kind kind;
        uint32_t value;
        A::Follow follow;
    };
    const uint32_t zooms = 8;
    const std::vector<Row> rows = {
        {0, A::Command, 57603, A::Nothing},  {1, A::Command, 57601, A::Nothing},
        {2, A::Command, 45364, A::Nothing},  {3, A::Command, 45139, A::States},
        {4, A::Command, 45137, A::Redraw},   {5, A::Command, 45135, A::Nothing},
        {6, A::Command, 40127, A::States},   {7, A::Command, 40128, A::States},
        {8, A::Command, 45303, A::Nothing},  {9, A::Command, 40081, A::States},
        {10, A::Command, 57643, A::States},  {11, A::Command, 57644, A::States},
        {13, A::View, kVistrelViewSlide, A::Nothing},
        {14, A::View, kVistrelViewOutline, A::Nothing},
        {15, A::View, kVistrelViewNotes, A::Nothing},
        // The zoom entries: 16 + i for each of the list's entries, and the entry that keeps the current one.
        {16, A::Zoom, 0, A::Nothing},        {23, A::Zoom, 7, A::Nothing},
        {int32_t(0x7fff800f), A::Zoom, kVistrelToolbarKeepZoom, A::Nothing},
        // Nothing: the toolbar's own buttons, the view list itself, entries past the zoom list.
        {-2, A::None, 0, A::Nothing},        {-3, A::None, 0, A::Nothing},
        {12, A::None, 0, A::Nothing},        {24, A::None, 0, A::Nothing},
        {-1, A::None, 0, A::Nothing},        {int32_t(0x80000000), A::None, 0, A::Nothing},
    };
    for (const Row& r : rows) {
        const A a = VistrelToolbarActionFor(r.id, zooms);
        EXPECT_EQ(a.kind, r.kind) << r.id;
        if (r.kind != A::None) {
            EXPECT_EQ(a.value, r.value) << r.id;
            EXPECT_EQ(a.follow, r.follow) << r.id;
        }
    }
    // A shorter list ends the entries sooner.
    EXPECT_EQ(VistrelToolbarActionFor(18, 2).kind, A::None);
    EXPECT_EQ(VistrelToolbarActionFor(17, 2).kind, A::Zoom);
}

TEST(VistrelToolbarZoomLabels, FitModesTakeTheirTextsOthersAPercentage) {
    (void)WinceSetResourceProgram(kVistrelClassName);
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr);
    EXPECT_EQ(VistrelZoomLabel(mui, 0), u"Fit Page");
    EXPECT_EQ(VistrelZoomLabel(mui, 1), u"Fit Width");
    EXPECT_EQ(VistrelZoomLabel(mui, 2), u"2%");
    EXPECT_EQ(VistrelZoomLabel(mui, 100), u"100%");
    EXPECT_EQ(VistrelZoomLabel(mui, 65535), u"65535%");
    // The toolbar's own labels are Vistrel's; the shared ones the shell's.
    for (UINT id : {45369u, 45371u, 45372u, 45373u, 45374u, 45375u, 45376u, 45384u, 45385u, 45386u, 45406u,
                    45407u, 45408u, 45409u, 45416u, 45417u, 45418u, 45419u, 45420u}) {
        WCHAR text[256] = {};
        EXPECT_GT(LoadStringW(mui, id, text, 256), 0) << id;
    }
    FreeLibrary(mui);
}

// ---- The toolbar of the main window ----

// What the toolbar shows, read back from the toolbar itself.
struct Contents {
    bool control = false;
    bool more = false;
    std::vector<int32_t> set;
    std::vector<int32_t> views;
    int32_t viewSelected = 0;
    std::vector<int32_t> zooms;
    int32_t zoomSelected = 0;
};

std::vector<int32_t> ItemIds(IButton* button, int32_t* selected) {
    std::vector<int32_t> ids;
    auto* list = dynamic_cast<DListButton*>(button);
    DButtonListMgr* items = nullptr;
    if (!list || list->GetItemManager(&items) != kQelOk || !items)
        return ids;
    for (uint32_t i = 0; i < items->GetCount(); ++i) {
        IButton* item = nullptr;
        if (items->GetButtonAt(i, &item) == kQelOk && item) {
            ids.push_back(item->GetId());
            item->Release();
        }
    }
    (void)list->GetSelectedId(selected);
    return ids;
}

Contents Read(DToolbar* toolbar) {
    Contents c;
    IButton* b = nullptr;
    if (toolbar->GetControlButton(&b) == kQelOk && b) {
        c.control = b->GetId() == -2;
        b->Release();
    }
    b = nullptr;
    if (toolbar->GetControlListButton(&b) == kQelOk && b) {
        c.more = b->GetId() == -3;
        b->Release();
    }
    DButtonListMgr* set = nullptr;
    if (toolbar->GetButtonSet(&set, 0) != kQelOk || !set)
        return c;
    for (uint32_t i = 0; i < set->GetCount(); ++i) {
        IButton* button = nullptr;
        if (set->GetButtonAt(i, &button) != kQelOk || !button)
            continue;
        c.set.push_back(button->GetId());
        if (button->GetId() == kVistrelViewListButton)
            c.views = ItemIds(button, &c.viewSelected);
        if (button->GetId() == kVistrelZoomListButton)
            c.zooms = ItemIds(button, &c.zoomSelected);
        button->Release();
    }
    return c;
}

std::string Ids(const std::vector<int32_t>& ids) {
    std::string text;
    for (int32_t id : ids)
        text += std::to_string(id) + " ";
    return text;
}

class VistrelToolbarWindow : public ::testing::Test {
protected:
    // The corpus deck the main window opens (copied to the device's root).
    virtual const char* Deck() const { return "ole2/ppt/SampleShow.ppt"; }
    void SetUp() override {
        (void)WinceSetResourceProgram(kVistrelClassName);
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        std::string bytes;
        if (CorpusPath(Deck()).empty() || !ReadHostFile(CorpusPath(Deck()), bytes))
            GTEST_SKIP() << "no corpus";
        const std::string name = std::string(Deck()).substr(std::string(Deck()).rfind('/') + 1);
        deck_ = device_.Root() + "/" + name;
        ASSERT_TRUE(WriteHostFile(deck_, bytes));
        original_ = bytes;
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
        const std::u16string path = u"\\" + std::u16string(name.begin(), name.end());
        ASSERT_EQ(AppShellSetFileToOpen(kAppShellVistrelKey, path.c_str()), 0u);
        SendMessageW(window_, VistrelMsgOpenFile(), 0, 0);
        ShellPumpMessages();
        ASSERT_TRUE(view_->IsDocumentOpen());
        ASSERT_NE(view_->toolbar, nullptr);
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
    }
    uint32_t ViewCode() {
        uint32_t code = 0;
        EXPECT_EQ(view_->controller->GetCurrentViewCode(&code), kQelOk);
        return code;
    }
    // A click as the toolbar posts it.
    QelError Click(int32_t id) {
        DToolbarButtonClick click;
        click.type = kToolbarMsgButtonClick;
        click.identifier = id;
        const QelError e = view_->ReceiveMessage(kVistrelToolbarKey, &click);
        ShellPumpMessages();
        return e;
    }
    // A tap with the pen on the middle of a placed button, through the main window.
    bool Tap(IButton* button) {
        CanvasRect place{};
        if (!button || button->GetPlacement(&place) != kQelOk || place.width <= 0)
            return false;
        const LPARAM at = MAKELPARAM(place.x + place.width / 2, place.y + place.height / 2);
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(window_, WM_LBUTTONUP, 0, at);
        ShellPumpMessages();
        return true;
    }
    IButton* InSet(int32_t id) {
        DButtonListMgr* set = nullptr;
        IButton* button = nullptr;
        if (view_->toolbar->GetButtonSet(&set, 0) == kQelOk && set)
            (void)set->FindButton(id, &button, nullptr);
        return button;
    }
    uint32_t State(IButton* button) {
        uint32_t state = 99;
        EXPECT_NE(button, nullptr);
        if (button)
            EXPECT_EQ(button->GetState(&state), kQelOk);
        return state;
    }

    TestDevice device_;
    std::string deck_, original_;
    std::u16string libraryFolder_;
    HMODULE mui_ = nullptr;
    DVistrelMainView* view_ = nullptr;
    HWND window_ = nullptr;
};

// The buttons by view, with the view list following the view, the toolbar's own button always there and
// the control list button with a presentation outside full screen; the toolbar's own button takes the
// program into full screen (only that button, no height taken from the view) and out again.
TEST_F(VistrelToolbarWindow, ButtonsFollowTheViewTheDocumentAndFullScreen) {
    const std::vector<int32_t> common = {1, 0, 12, 2, 8, 9, 16};
    auto with = [&](std::vector<int32_t> more) {
        std::vector<int32_t> ids = common;
        ids.insert(ids.end(), more.begin(), more.end());
        return ids;
    };
    struct Row {
        const char* step;
        int32_t click;           // the view entry clicked first (0: none)
        uint32_t view;
        std::vector<int32_t> set;
        int32_t viewSelected;
        std::vector<int32_t> kept; // the remembered buttons, by slot (0: none)
    };
    const std::vector<Row> rows = {
        {"slide view", 13, kVistrelViewSlide, common, 13, {16, 0, 0, 0, 0, 0}},
        {"outline view", 14, kVistrelViewOutline, with({3, 4, 5, 6, 7, 10, 11}), 14, {16, 3, 6, 7, 10, 11}},
        {"notes view", 15, kVistrelViewNotes, with({10, 11}), 15, {16, 0, 0, 0, 10, 11}},
        {"back to the slide view", 13, kVistrelViewSlide, common, 13, {16, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        ASSERT_EQ(Click(r.click), kQelOk);
        ASSERT_EQ(ViewCode(), r.view);
        const Contents c = Read(view_->toolbar);
        EXPECT_TRUE(c.control);
        EXPECT_TRUE(c.more);
        EXPECT_EQ(Ids(c.set), Ids(r.set));
        EXPECT_EQ(Ids(c.views), "13 14 15 ");
        EXPECT_EQ(c.viewSelected, r.viewSelected);
        // One text entry per zoom value of the view's list, the current one selected.
        ASSERT_EQ(c.zooms.size(), size_t(view_->zoomCount));
        for (size_t i = 0; i < c.zooms.size(); ++i)
            EXPECT_EQ(c.zooms[i], 16 + int32_t(i));
        const uint32_t index = VistrelUsesTextZoom(r.view) ? view_->outlineZoomIndex : view_->slideZoomIndex;
        EXPECT_EQ(c.zoomSelected, 16 + int32_t(index));
        for (uint32_t slot = 0; slot < kVistrelKeptCount; ++slot) {
            IButton* kept = view_->toolbarButtons[slot];
            EXPECT_EQ(kept ? kept->GetId() : 0, r.kept[slot]) << "slot " << slot;
        }
        EXPECT_GT(view_->toolbarHeight, 0);
        // The view gives the toolbar its foot.
        QelRect held{};
        ASSERT_EQ(view_->controller->GetViewRect(&held), kQelOk);
        CanvasRect area{};
        view_->GetViewRect(&area);
        EXPECT_EQ(held.height, area.height - view_->toolbarHeight);
    }

    // The toolbar's own button: full screen, where it stands alone over the slide.
    IButton* control = nullptr;
    ASSERT_EQ(view_->toolbar->GetControlButton(&control), kQelOk);
    bool tapped = Tap(control);
    control->Release();
    ASSERT_TRUE(tapped);
    ASSERT_EQ(view_->fullScreen, 1);
    Contents c = Read(view_->toolbar);
    EXPECT_TRUE(c.control);
    EXPECT_FALSE(c.more);
    EXPECT_TRUE(c.set.empty()) << Ids(c.set);
    EXPECT_EQ(view_->toolbarHeight, 0);
    for (IButton* kept : view_->toolbarButtons)
        EXPECT_EQ(kept, nullptr);
    QelRect held{};
    ASSERT_EQ(view_->controller->GetViewRect(&held), kQelOk);
    CanvasRect area{};
    view_->GetViewRect(&area);
    EXPECT_EQ(held.height, area.height);

    // Tapped again, it leaves full screen with every button back.
    control = nullptr;
    ASSERT_EQ(view_->toolbar->GetControlButton(&control), kQelOk);
    tapped = Tap(control);
    control->Release();
    ASSERT_TRUE(tapped) << "the toolbar's own button is shown in full screen";
    EXPECT_EQ(view_->fullScreen, 0);
    c = Read(view_->toolbar);
    EXPECT_TRUE(c.control && c.more);
    EXPECT_EQ(Ids(c.set), Ids(common));
    EXPECT_GT(view_->toolbarHeight, 0);
    ASSERT_EQ(view_->controller->GetViewRect(&held), kQelOk);
    view_->GetViewRect(&area);
    EXPECT_EQ(held.height, area.height - view_->toolbarHeight);

    // Without a presentation only the toolbar's own button is left.
    uint8_t cancelled = 0;
    ASSERT_EQ(view_->CloseDocument(&cancelled, 1), kQelOk);
    ASSERT_FALSE(view_->IsDocumentOpen());
    ASSERT_EQ(view_->BuildToolbarButtons(), kQelOk);
    c = Read(view_->toolbar);
    EXPECT_TRUE(c.control);
    EXPECT_FALSE(c.more);
    EXPECT_TRUE(c.set.empty()) << Ids(c.set);
}

// The buttons carry the pictures of the screen's set, and their labels; a zoom entry's click sets the zoom
// of the view's kind and selects the entry; the entry that keeps the current one changes nothing.
TEST_F(VistrelToolbarWindow, ButtonsCarryTheirPicturesAndTheZoomEntriesSetTheZoom) {
    ASSERT_EQ(Click(14), kQelOk);
    const int32_t icon = GetSystemMetrics(SM_CXICON);
    for (auto [id, row] : {std::pair{0, 0u}, std::pair{1, 1u}, std::pair{3, 3u}, std::pair{11, 11u},
                           std::pair{12, 14u}, std::pair{16, 16u}}) {
        IButton* b = InSet(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->GetNormalImage(), VistrelToolbarImage(row, 0, icon)) << id;
        EXPECT_EQ(b->GetSelectedImage(), VistrelToolbarImage(row, 1, icon)) << id;
        EXPECT_EQ(b->GetDisabledImage(), VistrelToolbarImage(row, 2, icon)) << id;
    }
    VString label;
    ASSERT_EQ(InSet(3)->GetLabel(&label), kQelOk);
    std::u16string text(label.GetWideText());
    EXPECT_EQ(text, u"New Slide After Title");

    ASSERT_GE(view_->zoomCount, 2u);
    const uint32_t before = view_->outlineZoomIndex;
    const uint32_t other = before == 0 ? 1 : 0;
    const uint32_t slideIndex = view_->slideZoomIndex;
    ASSERT_EQ(Click(16 + int32_t(other)), kQelOk);
    EXPECT_EQ(view_->outlineZoomIndex, other);
    EXPECT_EQ(view_->slideZoomIndex, slideIndex) << "the slide view keeps its own";
    EXPECT_EQ(view_->objects.canvas->zoom, uint32_t(view_->zoomList[other]) * 10);
    EXPECT_EQ(Read(view_->toolbar).zoomSelected, 16 + int32_t(other));
    ASSERT_EQ(Click(int32_t(0x7fff800f)), kQelOk);
    EXPECT_EQ(view_->outlineZoomIndex, other);
    // Past the list: nothing.
    ASSERT_EQ(Click(16 + int32_t(view_->zoomCount)), kQelOk);
    EXPECT_EQ(view_->outlineZoomIndex, other);
}

// Button 11 is enabled by the first unsaved change (the new-slide button tapped with the pen through the
// main window) and disabled again by saving from the toolbar's save button; the file changes only then.
TEST_F(VistrelToolbarWindow, Button11FollowsUnsavedChanges) {
    ASSERT_EQ(Click(14), kQelOk);
    EXPECT_EQ(State(view_->toolbarButtons[kVistrelKeptRedo]), 2u) << "nothing changed yet";
    uint16_t before = 0;
    ASSERT_EQ(view_->controller->GetSlideCount(&before), kQelOk);
    ASSERT_TRUE(Tap(InSet(4))) << "the new-slide button is placed";
    uint16_t after = 0;
    ASSERT_EQ(view_->controller->GetSlideCount(&after), kQelOk);
    EXPECT_EQ(after, before + 1);
    ASSERT_EQ(ViewCode(), kVistrelViewOutline);
    EXPECT_EQ(State(view_->toolbarButtons[kVistrelKeptRedo]), 0u) << "an unsaved change";
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(deck_, bytes));
    EXPECT_EQ(bytes, original_);

    ASSERT_TRUE(Tap(InSet(0))) << "the save button is placed";
    EXPECT_EQ(State(view_->toolbarButtons[kVistrelKeptRedo]), 2u) << "saved";
    ASSERT_TRUE(ReadHostFile(deck_, bytes));
    EXPECT_NE(bytes, original_);
    // Saved: the file read again holds the new slide.
    uint8_t cancelled = 0;
    ASSERT_EQ(view_->CloseDocument(&cancelled, 1), kQelOk);
    ASSERT_EQ(AppShellSetFileToOpen(kAppShellVistrelKey, u"\\SampleShow.ppt"), 0u);
    SendMessageW(window_, VistrelMsgOpenFile(), 0, 0);
    ShellPumpMessages();
    ASSERT_TRUE(view_->IsDocumentOpen());
    uint16_t reopened = 0;
    ASSERT_EQ(view_->controller->GetSlideCount(&reopened), kQelOk);
    EXPECT_EQ(reopened, after);
}

// A pop-up of the toolbar holds the main window's painting and draws at the screen's resolution; its end
// gives both back. The toolbar's notices with another kind or key change nothing; a null one is refused.
TEST_F(VistrelToolbarWindow, PopupNoticesHoldPaintingAndTheResolution) {
    ASSERT_EQ(Click(14), kQelOk); // the outline: the screen's resolution
    ASSERT_EQ(Click(13), kQelOk); // the slide view: 72 dots per inch
    DWinCanvasManager* canvas = view_->objects.canvas;
    const uint32_t slideResolution = canvas->GetFontResolution();
    ASSERT_EQ(slideResolution, 72u);
    DMessage shown(kToolbarMsgPopupShown), closed(kToolbarMsgPopupsClosed), other(kToolbarMsgDraw);
    ASSERT_EQ(view_->ReceiveMessage(kVistrelToolbarKey, &shown), kQelOk);
    EXPECT_EQ(view_->toolbarBusy, 1);
    int32_t dpi = 0;
    ASSERT_EQ(canvas->RefreshScreenDpi(&dpi), kQelOk);
    EXPECT_EQ(canvas->GetFontResolution(), uint32_t(dpi));
    EXPECT_EQ(view_->OnBackgroundDraw(), 0) << "the caret stays off the open list";
    ASSERT_EQ(view_->ReceiveMessage(kVistrelToolbarKey, &other), kQelOk);
    EXPECT_EQ(view_->toolbarBusy, 1);
    ASSERT_EQ(view_->ReceiveMessage(kVistrelToolbarKey, &closed), kQelOk);
    EXPECT_EQ(view_->toolbarBusy, 0);
    EXPECT_EQ(canvas->GetFontResolution(), slideResolution);
    EXPECT_EQ(view_->ReceiveMessage(kVistrelToolbarKey, nullptr), generalErrInvalidParameter);
    // A click under another key is not the toolbar's.
    DToolbarButtonClick click;
    click.type = kToolbarMsgButtonClick;
    click.identifier = 14;
    ASSERT_EQ(view_->ReceiveMessage(7, &click), kQelOk);
    EXPECT_EQ(ViewCode(), kVistrelViewSlide);
}

class VistrelToolbarWindowPptx : public VistrelToolbarWindow {
protected:
    const char* Deck() const override { return "ooxml/pptx/SampleShow.pptx"; }
};

// A tap on a slide number in the outline opens the slide view from inside the views, which announce the
// switch with the new view's code before it happens: the slide view gets 72 dots per inch and its own
// zoom (the slide fitting the window), not the outline's screen resolution and text zoom read from the
// view still current then. The notes view, reached the same way, gets the screen's resolution back.
TEST_F(VistrelToolbarWindow, AViewSwitchTheViewsMakeTakesTheNewViewsResolutionAndZoom) {
    ASSERT_EQ(Click(14), kQelOk);
    ASSERT_EQ(ViewCode(), kVistrelViewOutline);
    DWinCanvasManager* canvas = view_->objects.canvas;
    int32_t dpi = 0;
    ASSERT_EQ(canvas->RefreshScreenDpi(&dpi), kQelOk);
    ASSERT_EQ(canvas->GetFontResolution(), uint32_t(dpi));
    ASSERT_EQ(canvas->automaticZoom, 0);
    QelRect area{};
    ASSERT_EQ(view_->controller->GetViewRect(&area), kQelOk);
    const LPARAM box = MAKELPARAM(area.x + 8, area.y + 10);
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, box);
    SendMessageW(window_, WM_LBUTTONUP, 0, box);
    ShellPumpMessages();
    ASSERT_EQ(ViewCode(), kVistrelViewSlide);
    EXPECT_EQ(canvas->GetFontResolution(), 72u);
    EXPECT_EQ(canvas->automaticZoom, 1);
    DSwitchViewMessage toNotes(DSwitchViewMessage::kAboutToSwitch, kVistrelViewNotes, 0);
    ASSERT_EQ(view_->ReceiveMessage(kVistrelViewNoticeKey, &toNotes), kQelOk);
    EXPECT_EQ(canvas->GetFontResolution(), uint32_t(dpi));
    EXPECT_EQ(canvas->automaticZoom, 0);
}

// The toolbar asks after every tap whether Enter after a title applies; a model that cannot answer that
// (or any of the states' questions) leaves the presentation open, and the buttons it concerns disabled.
TEST_F(VistrelToolbarWindowPptx, TapsInTheOutlineKeepThePresentationOpen) {
    ASSERT_EQ(Click(14), kQelOk);
    ASSERT_EQ(ViewCode(), kVistrelViewOutline);
    QelRect area{};
    ASSERT_EQ(view_->controller->GetViewRect(&area), kQelOk);
    for (POINT p : {POINT{area.width / 2, area.height / 4}, POINT{30, area.height / 2}, POINT{area.width / 3, 40}}) {
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        ShellPumpMessages();
        ASSERT_TRUE(view_->IsDocumentOpen()) << p.x << "," << p.y;
        EXPECT_EQ(view_->fatal, 0);
        ASSERT_EQ(ViewCode(), kVistrelViewOutline);
    }
    ASSERT_EQ(view_->UpdateToolbarStates(), kQelOk);
    ASSERT_TRUE(view_->IsDocumentOpen());
    bool applies = false;
    const QelError e = view_->controller->CanSplitAfterTitle(&applies);
    if (e != kQelOk)
        EXPECT_EQ(State(view_->toolbarButtons[kVistrelKeptSplit]), 2u) << "no answer: disabled";
    else
        EXPECT_EQ(State(view_->toolbarButtons[kVistrelKeptSplit]), applies ? 0u : 2u);
    ASSERT_TRUE(view_->IsDocumentOpen());
}

} // namespace

}  // namespace vistrel
