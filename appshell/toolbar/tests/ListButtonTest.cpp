// Drop-down lists: building, placing, scrolling by the pen and its timer, labels cut with "...", the
// screen under a list coming back byte for byte, and the indices a stale selection can leave behind.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

#include "appshell/toolbar/DListItem.h"

namespace {

class ListButtonTest : public ToolbarFixture {
protected:
    // A toolbar with button 1 and list button 7 of `entries` entries (ids 71, 72, ...).
    DListButton* BarWithList(int entries, uint32_t style = 0, const char16_t* longLabel = nullptr) {
        MakeToolbar(bar);
        AddToRow(0, MakeButton(1, 20, 20));
        DListButton* list = MakeListButton(7, 20, 20, style);
        for (int i = 0; i < entries; ++i)
            AddEntry(list, MakeButton(71 + i, 20, 20, 0, i == 0 && longLabel ? longLabel : u"Entry"));
        AddToRow(0, list);
        EXPECT_EQ(toolbar->Layout(false), kQelOk);
        return list;
    }
    void Tap(CanvasPoint p) {
        Down(p.x, p.y);
        Up(p.x, p.y);
    }
    static DListItem* Item(DListButton* list, uint32_t index) {
        uintptr_t value = 0;
        EXPECT_EQ(list->listItems.GetAt(index, &value), kQelOk);
        return reinterpret_cast<DListItem*>(value);
    }
    const CanvasRect bar{0, 290, 240, 30};
};

TEST_F(ListButtonTest, AListThatDoesNotFitScrollsARowAtOnceThenOnePerTimer) {
    DListButton* list = BarWithList(8);
    const CanvasRect limit{0, 150, 240, 120};
    ASSERT_EQ(list->SetLimitRect(&limit), kQelOk);
    const std::vector<uint32_t> clean = Snapshot(screenRect);
    Tap(Centre(list));
    ASSERT_TRUE(list->IsOpen());
    // 22 for the frame and the two scroll areas, then rows of 24 while below 120: four rows.
    EXPECT_EQ(list->listRect.height, 118);
    EXPECT_EQ(list->endShown, 4u);
    EXPECT_FALSE(list->HasScrollArea(false));
    ASSERT_TRUE(list->HasScrollArea(true));
    EXPECT_EQ(list->downArea.height, 10);

    const CanvasPoint down{list->downArea.x + 20, list->downArea.y + 5};
    Down(down.x, down.y);
    EXPECT_EQ(list->firstShown, 1u) << "one row at once";
    EXPECT_TRUE(list->HasScrollArea(false)) << "now there is something above";
    EXPECT_TRUE(Is(Pixel(screen, down.x, down.y - 4), kToolbarBlack)) << "the pressed area is drawn black";
    for (uint32_t first = 2; first <= 4; ++first) {
        ASSERT_TRUE(timers.FireNext());
        EXPECT_EQ(list->firstShown, first);
    }
    EXPECT_EQ(list->endShown, 8u);
    EXPECT_FALSE(list->HasScrollArea(true)) << "at the end the area goes";
    EXPECT_TRUE(timers.pending.empty()) << "and scrolling stops";
    EXPECT_EQ(timers.startedDelays, (std::vector<uint32_t>{400, 400, 400, 400}));
    Up(down.x, down.y);

    Tap({120, 20});
    EXPECT_FALSE(list->IsOpen());
    EXPECT_EQ(Snapshot(screenRect), clean) << "the screen under the list came back";
}

TEST_F(ListButtonTest, LeavingTheScrollAreaStopsTheTimer) {
    DListButton* list = BarWithList(8);
    const CanvasRect limit{0, 150, 240, 120};
    ASSERT_EQ(list->SetLimitRect(&limit), kQelOk);
    Tap(Centre(list));
    const CanvasPoint down{list->downArea.x + 20, list->downArea.y + 5};
    Down(down.x, down.y);
    ASSERT_EQ(timers.pending.size(), 1u);
    Move(down.x, down.y - 30);
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_EQ(list->firstShown, 1u);
    Up(down.x, down.y - 30);
}

TEST_F(ListButtonTest, AStaleSelectionAtTheCountIsRefused) {
    DListButton* list = BarWithList(3);
    Tap(Centre(list));
    ASSERT_TRUE(list->IsOpen());
    EXPECT_EQ(list->HighlightItem(3), generalErrIndexOutOfRange);
    EXPECT_EQ(list->ScrollIntoView(3), generalErrIndexOutOfRange);
    EXPECT_EQ(list->HighlightItem(2), kQelOk);
    EXPECT_EQ(list->ScrollIntoView(2), kQelOk);
    // A selection whose index is past the entries (they were refilled shorter) moves nowhere.
    list->selectedIndex = 3;
    uint8_t handled = 0;
    EXPECT_EQ(list->OnListKey(kToolbarKeyCodeDown, &handled), generalErrIndexOutOfRange);
    EXPECT_EQ(list->CloseList(), kQelOk);
    EXPECT_EQ(list->OnListKey(kToolbarKeyCodeDown, &handled), toolbarErrIllegalFunctionCalled);
}

TEST_F(ListButtonTest, TextLabelsAreCutWithAnEllipsisSoThatTheListFitsItsLimit) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    // Labels of many lengths, so that some cut lands right at the limit.
    std::u16string label = u"A rather long label for a narrow list";
    for (int round = 0; round < 12; ++round, label += round % 2 ? u" W" : u"i") {
        SCOPED_TRACE(round);
        DListButton* list = BarWithList(2, kButtonStyleListText, label.c_str());
        const CanvasRect limit{0, 0, 100, 320};
        ASSERT_EQ(list->SetLimitRect(&limit), kQelOk);
        Tap(Centre(list));
        ASSERT_TRUE(list->IsOpen());
        EXPECT_LE(list->listRect.width, 100);
        VString& cut = Item(list, 0)->label;
        ASSERT_GT(cut.GetLength(), 3u);
        EXPECT_EQ(std::u16string(cut.GetWideText() + cut.GetLength() - 3), u"...");
        EXPECT_EQ(std::u16string(Item(list, 1)->label.GetWideText()), u"Entry")
            << "a short label stays whole";
        delete toolbar;
        toolbar = nullptr;
    }
}

TEST_F(ListButtonTest, ALimitTooNarrowForOneCharacterFailsToOpenWithoutWedgingTheToolbar) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DListButton* list = BarWithList(2, kButtonStyleListText);
    // 24 pixels for the image column leave 36 - 2 - 24 - 4 = 6 for the label: not even "E...".
    const CanvasRect limit{0, 0, 36, 320};
    ASSERT_EQ(list->SetLimitRect(&limit), kQelOk);
    const CanvasPoint p = Centre(list);
    Down(p.x, p.y);
    const CanvasPoint at{p.x, p.y};
    EXPECT_EQ(toolbar->OnPenUp(1, 0, &at, nullptr), toolbarErrItemDoesNotFitOnScreen);
    EXPECT_FALSE(list->IsOpen());
    EXPECT_EQ(toolbar->openLists.count, 0u);
    Tap({17, 300});
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7", "2", "8", "1:1"}));
}

TEST_F(ListButtonTest, AnEmptyListFailsToOpenAndTheNextTapStillWorks) {
    DListButton* list = BarWithList(0);
    const CanvasPoint p = Centre(list);
    Down(p.x, p.y);
    EXPECT_EQ(toolbar->OnPenUp(1, 0, &p, nullptr), toolbarErrPopListEmpty);
    EXPECT_EQ(toolbar->openLists.count, 0u) << "the toolbar heard that the list is gone";
    Tap({17, 300});
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7", "2", "8", "1:1"}));
}

TEST_F(ListButtonTest, ADisabledEntryStaysDisabledInTheList) {
    MakeToolbar(bar);
    DListButton* list = MakeListButton(7, 20, 20);
    DNormalButton* off = MakeButton(71, 20, 20);
    ASSERT_EQ(off->SetState(kButtonStateDisabled), kQelOk);
    AddEntry(list, off);
    AddEntry(list, MakeButton(72, 20, 20));
    AddToRow(0, list);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    Tap(Centre(list));
    uint32_t state = 0;
    ASSERT_EQ(off->GetState(&state), kQelOk);
    EXPECT_EQ(state, kButtonStateDisabled);
    const CanvasPoint c = Centre(off);
    EXPECT_TRUE(Is(Pixel(screen, c.x, c.y), kBlue)) << "drawn with its disabled image";
    Tap(c);
    EXPECT_TRUE(list->IsOpen()) << "a disabled entry chooses nothing";
    EXPECT_EQ(program.Take(), (std::vector<std::string>{"7", "2"}));
}

TEST_F(ListButtonTest, SideListsOpenFirstOnTheSideTheyLastOpenedOn) {
    MakeToolbar({0, 100, 240, 30});
    for (int32_t id = 1; id <= 4; ++id)
        AddToRow(0, MakeButton(id, 20, 20));
    DListButton* list = MakeListButton(7, 20, 20, kButtonStyleSidePopup);
    AddEntry(list, MakeButton(71, 20, 20));
    AddToRow(0, list);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    // The button spans 111..131; with the limit ending at 140 only the left side has room.
    const CanvasRect narrow{0, 0, 140, 320};
    ASSERT_EQ(list->SetLimitRect(&narrow), kQelOk);
    Tap(Centre(list));
    ASSERT_TRUE(list->IsOpen());
    EXPECT_EQ(list->listRect.x, 83);
    uint32_t style = 0;
    ASSERT_EQ(list->GetStyle(&style), kQelOk);
    EXPECT_TRUE(style & kButtonStyleListOnLeft);
    Tap({200, 10});
    // Both sides have room now; the left is tried first.
    ASSERT_EQ(list->SetLimitRect(&screenRect), kQelOk);
    Tap(Centre(list));
    ASSERT_TRUE(list->IsOpen());
    EXPECT_EQ(list->listRect.x, 83);
    Tap({200, 10});
    list->RemoveFlags(kButtonStyleListOnLeft);
    Tap(Centre(list));
    EXPECT_EQ(list->listRect.x, 133) << "without the memory the right comes first";
}

TEST_F(ListButtonTest, ButtonsThatOverflowedDoNotDrawIntoAnOldMirror) {
    MakeToolbar(bar);
    toolbar->SetMirrorEnabled(true);
    DListButton* overflow = MakeListButton(kToolbarOverflowButtonId, 12, 16);
    ASSERT_EQ(toolbar->SetControlListButton(overflow), kQelOk);
    overflow->Release();
    for (int32_t id = 1; id <= 8; ++id)
        AddToRow(0, MakeButton(id, 20, 20));
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    EXPECT_FALSE(overflow->IsAttached()) << "everything fits at first";

    const CanvasRect narrow{0, 290, 120, 30};
    ASSERT_EQ(toolbar->SetBounds(&narrow), kQelOk);
    ASSERT_EQ(toolbar->Layout(true), kQelOk); // a new mirror; the first one is gone
    ASSERT_TRUE(overflow->IsAttached());
    const std::vector<uint32_t> laidOut = Snapshot(bar);
    Tap(Centre(overflow));
    ASSERT_TRUE(overflow->IsOpen());
    Tap({120, 20});
    ASSERT_FALSE(overflow->IsOpen());
    ASSERT_EQ(toolbar->RedrawRect(&narrow), kQelOk);
    EXPECT_EQ(Snapshot(bar), laidOut) << "the entries drew only in the list";
}

} // namespace
