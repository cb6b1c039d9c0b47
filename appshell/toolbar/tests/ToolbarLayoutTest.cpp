// Laying out the toolbar's rows: every placed rectangle, the overflow list and its selection, the height
// for a width and the rows that do not fit, against values worked out by hand for each case.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

#include <map>

namespace {

struct LayoutButtonSpec {
    int32_t id, width, height;
    uint32_t style = 0;
    bool hidden = false;
    int32_t gapBefore = 0, gapAfter = 0;
};

struct LayoutCase {
    const char* name;
    CanvasRect bounds;
    int32_t spacing, margin;
    bool outline;
    CanvasRect collapse; // width and height 0: none
    CanvasRect overflow; // width and height 0: none
    bool overflowAtTop;
    std::vector<std::vector<LayoutButtonSpec>> rows;
    QelError result;
    std::map<int32_t, CanvasRect> placed; // every placed button, control buttons included
    std::vector<int32_t> overflowIds;     // the overflow list, in order; its first entry is selected
    int32_t measuredHeight;               // MeasureHeight for the bounds' width
};

std::vector<LayoutButtonSpec> SixButtons() {
    return {{1, 20, 20}, {2, 20, 20}, {3, 20, 20}, {4, 20, 20}, {5, 20, 20}, {6, 20, 20}};
}

const LayoutCase kLayoutCases[] = {
    // y = 20 + 1 + 2, x0 = 10 + 1 + 6, room 186; the row is 24 high and smaller buttons are centred.
    {"one row, centred",
     {10, 20, 200, 40},
     6,
     2,
     true,
     {},
     {},
     false,
     {{{11, 20, 20}, {12, 16, 16}, {13, 20, 24}}},
     kQelOk,
     {{11, {17, 25, 20, 20}}, {12, {43, 27, 16, 16}}, {13, {65, 23, 20, 24}}},
     {},
     30},
    // Top and bottom alignment, a right-aligned button taken from the right end of the room (17 + 186 -
    // 20 = 183, room 160 after it), and a gap of 4 before and 3 after the tallest button.
    {"styles and gaps",
     {10, 20, 200, 40},
     6,
     2,
     true,
     {},
     {},
     false,
     {{{11, 20, 20, 0x80}, {12, 20, 12, 0x100}, {13, 20, 20, 0x2}, {14, 20, 28, 0, false, 4, 3}}},
     kQelOk,
     {{11, {17, 23, 20, 20}}, {12, {43, 39, 20, 12}}, {13, {183, 27, 20, 20}}, {14, {73, 23, 20, 28}}},
     {},
     34},
    {"a hidden button takes no room",
     {10, 20, 200, 40},
     6,
     2,
     true,
     {},
     {},
     false,
     {{{11, 20, 20}, {12, 20, 20, 0, true}, {13, 20, 20}}},
     kQelOk,
     {{11, {17, 23, 20, 20}}, {13, {43, 23, 20, 20}}},
     {},
     26},
    // No outline: rows start at y 3 and x 4; the second row starts 14 + 3 lower.
    {"two rows with margins",
     {0, 0, 100, 60},
     4,
     3,
     false,
     {},
     {},
     false,
     {{{21, 30, 10}, {22, 30, 14}}, {{23, 20, 20}}},
     kQelOk,
     {{21, {4, 5, 30, 10}}, {22, {38, 3, 30, 14}}, {23, {4, 20, 20, 20}}},
     {},
     43},
    // Room 106 - 16 for the collapse button; three buttons fit before the overflow button at 103 - 6 -
    // 12 = 85, which sits at the bottom of the bounds beside the collapse button.
    {"collapse and overflow buttons",
     {0, 0, 120, 30},
     6,
     2,
     true,
     {0, 0, 16, 16},
     {0, 0, 12, 16},
     false,
     {SixButtons()},
     kQelOk,
     {{1, {7, 3, 20, 20}},
      {2, {33, 3, 20, 20}},
      {3, {59, 3, 20, 20}},
      {-3, {85, 14, 12, 16}},
      {-2, {103, 13, 16, 16}}},
     {4, 5, 6},
     26},
    // A wider overflow button (at 77) leaves room for two buttons only: the third, which would run under
    // it, joins the overflow list too.
    {"the last buttons make room for the overflow button",
     {0, 0, 120, 30},
     6,
     2,
     true,
     {0, 0, 16, 16},
     {0, 0, 20, 16},
     false,
     {SixButtons()},
     kQelOk,
     {{1, {7, 3, 20, 20}}, {2, {33, 3, 20, 20}}, {-3, {77, 14, 20, 16}}, {-2, {103, 13, 16, 16}}},
     {3, 4, 5, 6},
     26},
    // Without a collapse button the overflow button stands at the right end: 1 + 118 - 12 = 107.
    {"overflow without a collapse button",
     {0, 0, 120, 30},
     6,
     2,
     true,
     {},
     {0, 0, 12, 16},
     false,
     {SixButtons()},
     kQelOk,
     {{1, {7, 3, 20, 20}}, {2, {33, 3, 20, 20}}, {3, {59, 3, 20, 20}}, {-3, {107, 14, 12, 16}}},
     {4, 5, 6},
     26},
    // At the top of the last row the overflow button is centred in the row like the others.
    {"overflow at the top of the row",
     {0, 0, 120, 30},
     6,
     2,
     true,
     {},
     {0, 0, 12, 16},
     true,
     {SixButtons()},
     kQelOk,
     {{1, {7, 3, 20, 20}}, {2, {33, 3, 20, 20}}, {3, {59, 3, 20, 20}}, {-3, {107, 5, 12, 16}}},
     {4, 5, 6},
     26},
    {"nothing overflows: no overflow button",
     {0, 0, 240, 30},
     6,
     2,
     true,
     {0, 0, 16, 16},
     {0, 0, 12, 16},
     false,
     {{{1, 20, 20}, {2, 20, 20}}},
     kQelOk,
     {{1, {7, 3, 20, 20}}, {2, {33, 3, 20, 20}}, {-2, {223, 13, 16, 16}}},
     {},
     26},
    // 24 pixels for rows: the first takes 20 and a margin, the second has 2 left.
    {"rows that do not fit",
     {0, 0, 100, 30},
     6,
     2,
     true,
     {},
     {},
     false,
     {{{1, 20, 20}}, {{2, 20, 20}}},
     toolbarErrButtonsDoNotFit,
     {{1, {7, 3, 20, 20}}},
     {},
     48},
};

class ToolbarLayoutTest : public ToolbarFixture {};

TEST_F(ToolbarLayoutTest, RowsPlaceEveryButtonWhereWorkedOut) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        MakeToolbar(c.bounds, uint32_t(c.rows.size()));
        toolbar->SetButtonSpacing(c.spacing);
        toolbar->SetRowMargin(c.margin);
        toolbar->SetColors(nullptr, nullptr, c.outline);
        toolbar->SetOverflowAtTop(c.overflowAtTop);
        std::map<int32_t, IButton*> all;
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (const LayoutButtonSpec& b : c.rows[r]) {
                DNormalButton* button = MakeButton(b.id, b.width, b.height, b.style);
                if (b.hidden) {
                    ASSERT_EQ(button->SetState(kButtonStateHidden), kQelOk);
                }
                if (b.gapBefore || b.gapAfter) {
                    ASSERT_EQ(toolbar->SetButtonGap(b.id, b.gapBefore, b.gapAfter), kQelOk);
                }
                all[b.id] = button;
                AddToRow(uint32_t(r), button);
            }
        if (c.collapse.width) {
            DNormalButton* collapse =
                MakeButton(kToolbarCollapseButtonId, c.collapse.width, c.collapse.height);
            ASSERT_EQ(toolbar->SetControlButton(collapse), kQelOk);
            all[kToolbarCollapseButtonId] = collapse;
            collapse->Release();
        }
        DListButton* overflow = nullptr;
        if (c.overflow.width) {
            overflow = MakeListButton(kToolbarOverflowButtonId, c.overflow.width, c.overflow.height);
            ASSERT_EQ(toolbar->SetControlListButton(overflow), kQelOk);
            all[kToolbarOverflowButtonId] = overflow;
            overflow->Release();
        }

        EXPECT_EQ(toolbar->Layout(false), c.result);

        for (const auto& [id, button] : all) {
            SCOPED_TRACE(id);
            CanvasRect r{0, 0, 0, 0};
            auto want = c.placed.find(id);
            if (want == c.placed.end()) {
                EXPECT_EQ(button->GetPlacement(&r), toolbarErrButtonNotPlaced);
                continue;
            }
            ASSERT_EQ(button->GetPlacement(&r), kQelOk);
            EXPECT_EQ(r.x, want->second.x);
            EXPECT_EQ(r.y, want->second.y);
            EXPECT_EQ(r.width, want->second.width);
            EXPECT_EQ(r.height, want->second.height);
        }
        if (overflow) {
            DButtonListMgr* items = nullptr;
            ASSERT_EQ(overflow->GetItemManager(&items), kQelOk);
            std::vector<int32_t> ids;
            for (uint32_t i = 0; i < items->GetCount(); ++i) {
                IButton* entry = nullptr;
                ASSERT_EQ(items->GetButtonAt(i, &entry), kQelOk);
                ids.push_back(entry->GetId());
                entry->Release();
            }
            EXPECT_EQ(ids, c.overflowIds);
            int32_t selected = 0;
            ASSERT_EQ(overflow->GetSelectedId(&selected), kQelOk);
            if (!c.overflowIds.empty()) {
                EXPECT_EQ(selected, c.overflowIds.front());
                EXPECT_EQ(overflow->GetNormalImage(), uint32_t(kToolbarOverflowButtonId * 10 + 1))
                    << "the overflow button keeps its own image";
            }
        }
        int32_t height = 0;
        ASSERT_EQ(toolbar->MeasureHeight(c.bounds.width, &height), kQelOk);
        EXPECT_EQ(height, c.measuredHeight);

        delete toolbar;
        toolbar = nullptr;
        EXPECT_EQ(DButton::LiveCount(), liveAtStart);
    }
}

TEST_F(ToolbarLayoutTest, ButtonSetsAreAddedInsertedAndRemoved) {
    MakeToolbar({0, 290, 240, 30}, 2);
    uint32_t count = 0, index = 0;
    ASSERT_EQ(toolbar->GetButtonSetCount(&count), kQelOk);
    EXPECT_EQ(count, 2u);
    AddToRow(0, MakeButton(1, 20, 20));
    AddToRow(1, MakeButton(2, 20, 20));

    ASSERT_EQ(toolbar->AddButtonSet(&index), kQelOk);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(toolbar->InsertButtonSet(1), kQelOk);
    EXPECT_EQ(toolbar->InsertButtonSet(4), generalErrIndexOutOfRange);
    DButtonListMgr* set = nullptr;
    ASSERT_EQ(toolbar->GetButtonSet(&set, 1), kQelOk);
    EXPECT_EQ(set->GetCount(), 0u) << "the inserted set is empty";
    ASSERT_EQ(toolbar->GetButtonSet(&set, 2), kQelOk);
    EXPECT_EQ(set->GetCount(), 1u) << "the second row moved one place on";

    ASSERT_EQ(toolbar->RemoveButtonSet(2), kQelOk);
    EXPECT_EQ(toolbar->RemoveButtonSet(3), toolbarErrInvalidParam);
    EXPECT_EQ(toolbar->GetButtonSet(&set, 3), toolbarErrInvalidParam);
    ASSERT_EQ(toolbar->GetButtonSetCount(&count), kQelOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(DButton::LiveCount(), liveAtStart + 1) << "removing the row released its button";

    DToolbar bare;
    EXPECT_EQ(bare.AddButtonSet(nullptr), toolbarErrInvalidParam);
    EXPECT_EQ(bare.InsertButtonSet(0), toolbarErrInvalidParam);
    EXPECT_EQ(bare.Layout(false), toolbarErrCanvasNotSet);
}

TEST_F(ToolbarLayoutTest, InitializeAndControlButtonsRefuseWhatDoesNotFit) {
    const CanvasRect bounds{0, 290, 240, 30};
    DToolbar t;
    EXPECT_EQ(t.Initialize(nullptr, &bounds, &map, utility, 1, 1, 1), toolbarErrInvalidParam);
    EXPECT_EQ(t.Initialize(screen, &bounds, &map, utility, 2, 1, 1), toolbarErrInvalidParam);
    EXPECT_EQ(t.Initialize(screen, &bounds, &map, utility, 1, 0, 1), toolbarErrInvalidParam);

    MakeToolbar(bounds);
    DNormalButton* wrongId = MakeButton(5, 16, 16);
    DListButton* list = MakeListButton(kToolbarCollapseButtonId, 16, 16);
    EXPECT_EQ(toolbar->SetControlButton(wrongId), toolbarErrInvalidParam);
    EXPECT_EQ(toolbar->SetControlButton(list), toolbarErrInvalidParam)
        << "kind 2 with the collapse identifier";
    EXPECT_EQ(toolbar->SetControlListButton(wrongId), toolbarErrInvalidParam);
    IButton* out = nullptr;
    EXPECT_EQ(toolbar->GetControlButton(&out), toolbarErrButtonNotSet);
    EXPECT_EQ(toolbar->GetControlListButton(&out), toolbarErrButtonNotSet);
    EXPECT_EQ(toolbar->GetCollapsedRect(nullptr), toolbarErrInvalidParam);
    wrongId->Release();
    list->Release();

    DListButton* overflow = MakeListButton(kToolbarOverflowButtonId, 12, 16);
    ASSERT_EQ(toolbar->SetControlListButton(overflow), kQelOk);
    ASSERT_EQ(toolbar->GetControlListButton(&out), kQelOk);
    EXPECT_EQ(out, overflow);
    out->Release();
    overflow->Release();
    // Clearing the overflow button drops its list: buttons that do not fit are then simply left out.
    ASSERT_EQ(toolbar->SetControlListButton(nullptr), kQelOk);
    for (int32_t id = 1; id <= 12; ++id)
        AddToRow(0, MakeButton(id, 20, 20));
    EXPECT_EQ(toolbar->Layout(false), kQelOk);
}

TEST_F(ToolbarLayoutTest, CollapsedAndHiddenModes) {
    MakeToolbar({0, 290, 240, 30});
    AddToRow(0, MakeButton(1, 20, 20));
    DNormalButton* collapse = MakeButton(kToolbarCollapseButtonId, 16, 14);
    ASSERT_EQ(toolbar->SetControlButton(collapse), kQelOk);
    collapse->Release();

    ASSERT_EQ(toolbar->SetMode(kToolbarModeCollapsed), kQelOk);
    EXPECT_EQ(toolbar->SetMode(4), toolbarErrInvalidParam);
    ASSERT_EQ(toolbar->Layout(true), kQelOk);
    CanvasRect r{0, 0, 0, 0};
    ASSERT_EQ(toolbar->GetContentRect(&r), kQelOk);
    EXPECT_EQ(r.x, 224);
    EXPECT_EQ(r.y, 306);
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.height, 14);
    ASSERT_EQ(collapse->GetPlacement(&r), kQelOk);
    EXPECT_EQ(r.x, 224) << "only the collapse button, in the bottom-right corner";
    EXPECT_EQ(toolbar->placedButtons.count, 1u);

    // A fixed inner rectangle wins over the corner.
    const CanvasRect inner{5, 295, 30, 20};
    ASSERT_EQ(toolbar->SetInnerRect(&inner), kQelOk);
    ASSERT_EQ(toolbar->GetCollapsedRect(&r), kQelOk);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.width, 30);

    ASSERT_EQ(toolbar->SetMode(kToolbarModeHidden), kQelOk);
    ASSERT_EQ(toolbar->GetContentRect(&r), kQelOk);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    const std::vector<uint32_t> before = Snapshot({0, 280, 240, 40});
    ASSERT_EQ(toolbar->InvalidateAll(), kQelOk);
    EXPECT_EQ(Snapshot({0, 280, 240, 40}), before) << "a hidden toolbar draws nothing";
}

TEST_F(ToolbarLayoutTest, PreferredHeightFollowsTheBackgroundImage) {
    MakeToolbar({0, 290, 240, 30});
    AddToRow(0, MakeButton(1, 20, 20));
    int32_t height = 0;
    ASSERT_EQ(toolbar->GetPreferredHeight(240, &height), kQelOk);
    EXPECT_EQ(height, 26);
    utility->AddBitmap(900, 8, 32, kCyan);
    utility->AddBitmap(901, 8, 12, kCyan);
    toolbar->SetBackgroundImage(900);
    ASSERT_EQ(toolbar->GetPreferredHeight(240, &height), kQelOk);
    EXPECT_EQ(height, 32);
    toolbar->SetBackgroundImage(901);
    EXPECT_EQ(toolbar->GetPreferredHeight(240, &height), toolbarErrInvalidParam) << "lower than the buttons";
}

} // namespace
